# Small tables shared by the tests.

# A table of `rows` x `columns` counts, about 60 % of them zero, every row
# and column holding at least one non-zero value.
community <- function(rows, columns, seed = 1) {
  set.seed(seed)
  x <- matrix(rpois(rows * columns, 2) * rbinom(rows * columns, 1, 0.4), rows, columns)
  x[cbind(seq_len(rows), (seq_len(rows) - 1) %% columns + 1)] <- 1 + seq_len(rows) %% 5
  x[cbind((seq_len(columns) - 1) %% rows + 1, seq_len(columns))] <- 2
  dimnames(x) <- list(paste0("plot", seq_len(rows)), paste0("sp", seq_len(columns)))
  x
}

dune_data <- function() {
  skip_if_not_installed("vegan")
  e <- new.env()
  utils::data("dune", "dune.env", "varespec", package = "vegan", envir = e)
  e
}
