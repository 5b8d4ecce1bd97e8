# The methods of a "bcpolar" object: what they give, not how they print.

test_that("the result holds scores, endpoints, percents and statistics by name", {
  x <- community(25, 9)
  ord <- bcpolar(x, endpoints = "variance-regression", axes = 2)
  expect_s3_class(ord, "bcpolar")
  expect_identical(dimnames(ord$sites), list(rownames(x), c("Axis1", "Axis2")))
  expect_identical(dimnames(ord$species), list(colnames(x), c("Axis1", "Axis2")))
  expect_identical(names(ord$percent), c("Axis1", "Axis2"))
  expect_equal(cumsum(ord$percent), ord$cumulative, tolerance = 1e-5)
  expect_true(all(c(ord$endpoints$first, ord$endpoints$second) %in% rownames(x)))
  expect_identical(ord$endpoints$method, c("variance-regression", "variance-regression"))
  expect_false(anyNA(ord$statistics$regression_coefficient))
  expect_true(all(is.na(ord$statistics$deviation_sum)))
  expect_match(ord$report, "Calculations completed", fixed = TRUE)
  expect_identical(ord$call[[1]], as.name("bcpolar"))
})

test_that("zero rows and columns: refused or left out, with R warnings", {
  x <- community(10, 5); x[, 3] <- 0
  left_out <- "1 column is zero in every row (\"sp3\"): left out of the distances, which do not change, and gets no column score"
  expect_warning(ord <- bcpolar(x, axes = 2), left_out, fixed = TRUE)
  expect_true(all(is.na(ord$species["sp3", ])))
  expect_false(anyNA(ord$species[-3, ]))
  expect_identical(ord$warnings, left_out)
  expect_identical(ord$preparation$columns_dropped, "sp3")
  warned <- tryCatch(bcpolar(x, axes = 2), warning = identity)
  expect_null(conditionCall(warned))
  # The distances without the empty column are those with it.
  expect_identical(suppressWarnings(bcpolar(x, axes = 2))$sites, bcpolar(x[, -3], axes = 2)$sites)

  x <- community(10, 5); x[4, ] <- 0
  expect_error(bcpolar(x), "leave them out with drop_empty = TRUE", fixed = TRUE)
  expect_warning(ord <- bcpolar(x, drop_empty = TRUE), "(\"plot4\"): left out (drop_empty = TRUE)",
                 fixed = TRUE)
  expect_identical(rownames(ord$sites), rownames(x)[-4])
  expect_identical(ord$sites, bcpolar(x[-4, ])$sites)
  expect_identical(ord$preparation$rows_dropped, "plot4")
  # Euclidean distances are defined for a zero row: it stays.
  expect_identical(nrow(bcpolar(x, distance = "euclidean")$sites), 10L)
})

test_that("transformations are the preparation library's", {
  tables <- dune_data()
  ord <- bcpolar(tables$dune, transform = c("sqrt", "wisconsin"))
  expect_identical(ord$preparation$transforms, c("sqrt", "wisconsin"))
  expect_identical(ord$settings$transform, c("sqrt", "wisconsin"))
  expect_identical(bcpolar(tables$dune, transform = "sqrt,wisconsin")$sites, ord$sites)
  # vegan's wisconsin(sqrt(x)) in double, rounded to float, is the same
  # table up to the last bit or so.
  by_vegan <- bcpolar(vegan::wisconsin(sqrt(tables$dune)))
  expect_equal(by_vegan$sites, ord$sites, tolerance = 1e-5)
  expect_output(print(ord), "transform: sqrt, wisconsin", fixed = TRUE)
})

test_that("scores() follows vegan's signature", {
  ord <- bcpolar(community(12, 6))
  both <- scores.bcpolar(ord)
  expect_named(both, c("sites", "species"))
  expect_identical(scores.bcpolar(ord, "sites", choices = c(3, 1)), ord$sites[, c(3, 1)])
  expect_identical(scores.bcpolar(ord, "species", choices = 2:9), ord$species[, 2:3])
  tidy <- scores.bcpolar(ord, tidy = TRUE, choices = 1:2)
  expect_identical(names(tidy), c("Axis1", "Axis2", "score", "label"))
  expect_identical(tidy$score, rep(c("sites", "species"), c(12, 6)))
  expect_identical(tidy$label, c(rownames(ord$sites), rownames(ord$species)))
  expect_identical(as.matrix(tidy[1:12, 1:2]), ord$sites[, 1:2], ignore_attr = TRUE)
  expect_identical(as.data.frame(ord)$Axis2, unname(ord$sites[, 2]))
  expect_identical(rownames(as.data.frame(ord, display = "species")), rownames(ord$species))
  expect_identical(nrow(as.data.frame(ord, display = "both")), 18L)
  no_species <- bcpolar(community(12, 6), column_scores = FALSE)
  expect_identical(scores.bcpolar(no_species), no_species$sites)
})

test_that("print and summary show every axis", {
  ord <- bcpolar(community(15, 6), endpoints = "minimum-deviation", axes = 2)
  printed <- capture.output(print(ord))
  expect_true(any(grepl("^Axis1 ", printed)) && any(grepl("^Axis2 ", printed)))
  s <- summary(ord)
  expect_s3_class(s, "summary.bcpolar")
  expect_identical(rownames(s$axes), c("Axis1", "Axis2"))
  expect_true("deviation_sum" %in% names(s$axes))
  expect_false("regression_coefficient" %in% names(s$axes))
  expect_output(print(s), "deviation_sum")
})

test_that("plot returns an ordiplot of the scores drawn", {
  ord <- bcpolar(community(15, 6))
  grDevices::pdf(NULL)
  on.exit(grDevices::dev.off())
  for (type in c("p", "t", "n")) {
    p <- plot(ord, type = type, choices = c(1, 3))
    expect_s3_class(p, "ordiplot")
    expect_identical(p$sites, ord$sites[, c(1, 3)])
    expect_identical(p$species, ord$species[, c(1, 3)])
  }
  expect_named(plot(ord, display = "sites"), "sites")
  expect_error(plot(ord, choices = c(1, 4)), "two of the 3 axes")
  expect_silent(points(ord, display = "species"))
  expect_silent(text(ord))
})
