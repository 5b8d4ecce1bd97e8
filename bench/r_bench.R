# bcpolar(x) in R against vegan's vegdist(x) alone, on the same generated
# community table in one R session: the whole ordination (Sorensen distances,
# original endpoints, 3 axes, species scores, the conversion of the data
# frame and of the result) against vegan's Bray-Curtis distance matrix.
#
#   Rscript bench/r_bench.R [ROWS COLUMNS [RUNS]]   (default 4000 1000 3)
#
# Needs the package installed (make r) and vegan. A benchmark, not a test:
# vegdist takes a minute or two at the default size.
suppressPackageStartupMessages({
  library(bcpolar)
  library(vegan)
})
arguments <- as.integer(commandArgs(trailingOnly = TRUE))
rows <- if (length(arguments) >= 2) arguments[1] else 4000L
columns <- if (length(arguments) >= 2) arguments[2] else 1000L
runs <- if (length(arguments) >= 3) arguments[3] else 3L

# About 70 % zeros and a long tail of small counts; every row and every
# column holds at least one individual.
set.seed(20240611)
x <- matrix(ifelse(runif(rows * columns) < 0.7, 0, 1 + rgeom(rows * columns, 0.15)),
            rows, columns)
x[cbind(seq_len(rows), (seq_len(rows) - 1) %% columns + 1)] <-
  x[cbind(seq_len(rows), (seq_len(rows) - 1) %% columns + 1)] + 1
x[cbind((seq_len(columns) - 1) %% rows + 1, seq_len(columns))] <-
  x[cbind((seq_len(columns) - 1) %% rows + 1, seq_len(columns))] + 1
dimnames(x) <- list(paste0("P", seq_len(rows)), paste0("S", seq_len(columns)))
frame <- as.data.frame(x)

seconds <- function(expression) {
  gc()
  unname(system.time(expression)[["elapsed"]])
}
median_of <- function(runs, f) median(vapply(seq_len(runs), function(i) seconds(f()), 0))

cat(sprintf("R %s, vegan %s, bcpolar %s; %d x %d, %.0f %% zeros; %d CPUs; %s\n",
            getRversion(), packageVersion("vegan"), packageVersion("bcpolar"),
            rows, columns, 100 * mean(x == 0), parallel::detectCores(),
            format(Sys.time(), "%Y-%m-%d %H:%M UTC", tz = "UTC")))
cat(sprintf("engine: %s\n", bcpolar:::.engine_build()))
# At this size the engine warns that it carried two sums in double precision.
all_threads <- median_of(runs, function() suppressWarnings(bcpolar(frame)))
one_thread <- median_of(runs, function() suppressWarnings(bcpolar(frame, threads = 1)))
vegdist_seconds <- seconds(vegdist(x, "bray"))
cat(sprintf("%-52s %9.2f s\n", "bcpolar(x), every CPU (median of runs)", all_threads))
cat(sprintf("%-52s %9.2f s\n", "bcpolar(x, threads = 1) (median of runs)", one_thread))
cat(sprintf("%-52s %9.2f s\n", "vegdist(x, \"bray\") (once)", vegdist_seconds))
cat(sprintf("vegdist / bcpolar: %.0fx (every CPU), %.1fx (one thread)\n",
            vegdist_seconds / all_threads, vegdist_seconds / one_thread))
