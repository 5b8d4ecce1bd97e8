# Refusals: each bad input gets an R error naming the problem, before or
# from the engine, and nothing crashes.

test_that("bad tables are refused with a message naming the problem", {
  x <- community(6, 4)
  with_na <- x; with_na[3, 2] <- NA
  with_inf <- x; with_inf[2, 4] <- Inf
  huge <- x; huge[1, 1] <- 1e39
  negative <- x; negative[4, 1] <- -1
  zero_row <- x; zero_row[5, ] <- 0
  frame <- as.data.frame(x); frame$habitat <- factor(rep(c("a", "b"), 3))
  text_frame <- as.data.frame(x); text_frame$note <- letters[1:6]
  cases <- list(
    list(with_na, "sorensen", "NA in row 'plot3', column 'sp2'"),
    list(with_inf, "sorensen", "Inf in row 'plot2', column 'sp4'"),
    list(huge, "euclidean", "1e\\+39 in row 'plot1', column 'sp1'.*4-byte real"),
    list(frame, "sorensen", "column 'habitat' \\(factor\\) is not"),
    list(text_frame, "sorensen", "column 'note' \\(character\\) is not"),
    list(matrix(letters[1:12], 4), "sorensen", "numeric matrix or data frame, not a character"),
    list(list(1, 2), "sorensen", "numeric data frame, a numeric matrix or a dist"),
    list(negative, "sorensen", "Negative number\\(s\\) in data not compatible with this distance measure"),
    list(zero_row, "relative-sorensen", "1 row is zero in every column \\(\"plot5\"\\), and the relative-sorensen distance is undefined for them; leave them out with drop_empty = TRUE"),
    list(x, "sorensen", "transform column-standardize leaves negative values \\(row \"plot1\", column \"sp[0-9]\": -[0-9.]+\\), and the sorensen distance needs non-negative data", "column-standardize"),
    list(x, "sorensen", "unknown transform \"cube\": use one of \"sqrt\"", "cube"),
    list(x[1:2, ], "sorensen", "2 sample units; an ordination needs at least 3"),
    list(x[, 0], "sorensen", "no columns"))
  for (case in cases) {
    expect_error(bcpolar(case[[1]], distance = case[[2]], column_scores = FALSE,
                         transform = if (length(case) > 3) case[[4]]),
                 case[[3]], class = "bcpolar_error", info = case[[3]])
  }
})

test_that("negative values pass under a measure that allows them", {
  x <- community(8, 5); x[4, 1] <- -1
  expect_s3_class(bcpolar(x, distance = "euclidean", axes = 2), "bcpolar")
})

test_that("the other names of a choice are those the command line accepts", {
  x <- community(8, 5)
  expect_identical(
    vegan::scores(bcpolar(x, distance = "Bray_Curtis", endpoints = "var-reg", projection = "manhattan", axes = 2)),
    vegan::scores(bcpolar(x, distance = "sorensen", endpoints = "variance-regression",
                   projection = "city-block", axes = 2)))
})

test_that("bad settings are refused before the engine runs", {
  x <- community(6, 4)
  cases <- list(
    list(list(distance = "bogus"), "unknown distance \"bogus\": use one of \"sorensen\""),
    list(list(endpoints = "best"), "unknown endpoints \"best\""),
    list(list(minimize = "diagonal"), "unknown minimize \"diagonal\": use one of \"euclidean\", \"city-block\""),
    list(list(then = "subjective"), "unknown then \"subjective\""),
    list(list(axes = 1.5), "'axes' must be one whole number"),
    list(list(axes = 100), "invalid number of axes 100; valid: 1 to 99"),
    list(list(threads = -2), "'threads' must be 0"),
    list(list(column_scores = NA), "'column_scores' must be TRUE or FALSE"),
    list(list(endpoints = "subjective"), "needs 'ends'"),
    list(list(ends = c("plot1", "plot2"), endpoints = "original"), "'ends' gives subjective endpoints"),
    list(list(ends = c("plot1", "plot2", "plot3")), "an even number of names"),
    list(list(ends = c(1, 9)), "names sample 9, but the table has samples 1 to 6"),
    list(list(ends = matrix("plot1", 1, 3)), "needs two columns"),
    list(list(colour = "red"), "unknown argument 'colour'"))
  for (case in cases) {
    expect_error(do.call(bcpolar, c(list(x), case[[1]])), case[[2]], fixed = TRUE,
                 info = case[[2]])
  }
})

test_that("the engine's refusals are classed conditions with its message", {
  x <- community(6, 4)
  failure <- tryCatch(bcpolar(x, ends = c("plot1", "nowhere")), error = identity)
  expect_s3_class(failure, "bcpolar_error")
  expect_s3_class(failure, "bcpolar_invalid_input")
  expect_match(conditionMessage(failure), "the endpoint \"nowhere\" is not the name or the label of a row", fixed = TRUE)
})

test_that("bad distance matrices are refused", {
  d <- dist(community(6, 4))
  with_na <- d; with_na[3] <- NA
  negative <- d; negative[2] <- -0.5
  expect_error(bcpolar(with_na), "the distance matrix holds NA in row", fixed = TRUE)
  expect_error(bcpolar(negative), "the distance at row [0-9]+ \\(\"plot[0-9]\"\\), column [0-9]+ \\(\"plot[0-9]\"\\) is negative")
  expect_error(bcpolar(d, column_scores = TRUE), "column scores need the table")
  expect_error(bcpolar(d, transform = "sqrt"), "'transform' needs the table")
  expect_s3_class(bcpolar(d, column_scores = FALSE), "bcpolar")
})
