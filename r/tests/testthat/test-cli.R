# The package and the command line run the same engine on the same floats:
# the scores of bcpolar() equal those of `bcpolar run` (rows.csv and
# columns.csv), float for float, for every measure and endpoint method, and
# with the same transformations and empty rows and columns left out.
# Needs the command line: BCPOLAR_CLI names it (make r-check sets it).

cli_program <- function() {
  program <- Sys.getenv("BCPOLAR_CLI")
  if (!nzchar(program) || !file.exists(program))
    skip("the command line is not available (set BCPOLAR_CLI)")
  program
}

# Runs the command line on `x` (a matrix or data frame with names) and
# returns its row and column scores as read from rows.csv and columns.csv.
cli_scores <- function(x, options) {
  program <- cli_program()
  directory <- tempfile("cli")
  data <- tempfile(fileext = ".csv")
  on.exit(unlink(c(directory, data), recursive = TRUE), add = TRUE)
  utils::write.csv(x, data)
  output <- system2(program, c("run", shQuote(data), options, "--column-scores", "-o",
                               shQuote(directory)), stdout = TRUE, stderr = TRUE)
  status <- attr(output, "status")
  if (!is.null(status) && status != 0)
    stop("the command line failed: ", paste(output, collapse = "\n"))
  read <- function(file) {
    table <- utils::read.csv(file.path(directory, file), row.names = 1, check.names = FALSE)
    # The scores are the columns axis1, axis2, ... (columns.csv goes on with
    # the correlations of each column with the axes).
    scores <- as.matrix(table[grep("^axis[0-9]+$", names(table))])
    storage.mode(scores) <- "double"
    scores
  }
  list(sites = read("rows.csv"), species = read("columns.csv"))
}

# rows.csv and columns.csv hold the shortest text that reads back as each
# float: rounded to float, it is the package's score exactly.
same_floats <- function(package_scores, cli_scores) {
  expect_identical(dim(package_scores), dim(cli_scores))
  expect_identical(rownames(package_scores), rownames(cli_scores))
  dimnames(cli_scores) <- dimnames(package_scores)
  expect_identical(package_scores, bcpolar:::.round_to_float(cli_scores))
}

test_that("scores equal the command line's for every measure and method", {
  tables <- dune_data()
  dune <- tables$dune
  lichen <- tables$varespec
  generated <- community(41, 7)
  # A site and a species that are zero throughout: the site left out, the
  # species without a score, as in the command line.
  empty_row_and_column <- community(30, 9)
  empty_row_and_column[7, ] <- 0
  empty_row_and_column[, 4] <- 0
  cases <- list(
    list(dune, list()),
    list(dune, list(distance = "relative-sorensen", endpoints = "variance-regression")),
    list(dune, list(distance = "jaccard", endpoints = "minimum-deviation")),
    list(dune, list(distance = "euclidean", endpoints = "minimum-deviation", minimize = "city-block")),
    list(dune, list(distance = "relative-euclidean", projection = "city-block", residuals = "city-block")),
    list(dune, list(distance = "correlation", endpoints = "variance-regression", axes = 4)),
    list(dune, list(distance = "chi-square")),
    list(dune, list(distance = "squared-euclidean", residuals = "city-block")),
    list(dune, list(ends = c("1", "19", "2", "17"), then = "variance-regression")),
    list(lichen, list(distance = "sorensen", endpoints = "variance-regression")),
    list(sqrt(lichen), list(distance = "chi-square", endpoints = "minimum-deviation")),
    list(generated, list(distance = "relative-sorensen", axes = 5)),
    list(dune, list(transform = "sqrt,wisconsin", endpoints = "variance-regression")),
    list(lichen, list(transform = "hellinger", distance = "euclidean")),
    list(lichen, list(transform = "log1p,column-standardize", distance = "correlation")),
    list(empty_row_and_column, list(drop_empty = TRUE, endpoints = "variance-regression")))
  for (case in cases) {
    settings <- case[[2]]
    options <- character()
    for (name in setdiff(names(settings), "ends")) {
      option <- paste0("--", gsub("_", "-", name))
      value <- settings[[name]]
      options <- c(options, if (isTRUE(value)) option else c(option, as.character(value)))
    }
    if (!is.null(settings$ends)) {
      pairs <- matrix(settings$ends, ncol = 2, byrow = TRUE)
      options <- c(options, "--ends", shQuote(paste(pairs[, 1], pairs[, 2], sep = ",", collapse = ";")))
    }
    cli <- cli_scores(case[[1]], options)
    ord <- suppressWarnings(do.call(bcpolar, c(list(case[[1]], threads = 2), settings)))
    same_floats(ord$sites, cli$sites)
    same_floats(ord$species, cli$species)
  }
})
