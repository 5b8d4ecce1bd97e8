# The fits of `bcpolar run --env` against R's own computations on the same
# scores: vegan's envfit (vectors and factors), cor() for Pearson and
# Kendall, and vegdist() for the distance r2 of axes.csv.
#   Rscript envfit_vegan.R BCPOLAR EXAMPLES_DIR WORK_DIR
suppressMessages(library(vegan))
args <- commandArgs(trailingOnly = TRUE)
bcpolar <- args[1]; examples <- args[2]; work <- args[3]
failures <- 0
checks <- 0
check <- function(ok, what) {
  checks <<- checks + 1
  if (!isTRUE(ok)) { cat("FAILED:", what, "\n"); failures <<- failures + 1 }
}
near <- function(a, b, tolerance) all(abs(as.numeric(a) - as.numeric(b)) <= tolerance)

data <- file.path(examples, "dune.csv")
envPath <- file.path(examples, "dune_env.csv")
for (axesAsked in c("1,2", "1,3")) {
  out <- file.path(work, paste0("dune-", sub(",", "", axesAsked)))
  unlink(out, recursive = TRUE)
  status <- system2(bcpolar, c("run", data, "--column-scores", "--env", envPath, "--seed", "11",
                               "--plot-axes", axesAsked, "-o", out), stdout = FALSE)
  check(status == 0, paste("bcpolar run", axesAsked))
  rows <- read.csv(file.path(out, "rows.csv"), row.names = 1)
  env <- read.csv(envPath, row.names = 1)
  env <- env[rownames(rows), ]
  ours <- read.csv(file.path(out, "env.csv"), row.names = 1)
  oursFactors <- read.csv(file.path(out, "env_factors.csv"))
  plotted <- as.integer(strsplit(axesAsked, ",")[[1]])
  X <- as.matrix(rows[, plotted])
  fit <- envfit(X, env, permutations = 9999)

  # Vectors: r2 to 1e-6, direction cosines, and p within Monte-Carlo error
  # (ours from 999 permutations, vegan's from 9999).
  vectors <- fit$vectors
  for (v in rownames(vectors$arrows)) {
    check(near(ours[v, "r2_fit"], vectors$r[v], 1e-6), paste(axesAsked, v, "r2"))
    check(near(ours[v, c("vector1", "vector2")], vectors$arrows[v, ], 1e-5), paste(axesAsked, v, "direction"))
    p <- vectors$pvals[v]
    error <- 4 * sqrt(p * (1 - p) / 1000 + p * (1 - p) / 10000) + 2 / 1000
    check(abs(ours[v, "p"] - p) <= error, sprintf("%s %s p %.4f vs vegan %.4f", axesAsked, v, ours[v, "p"], p))
    for (a in seq_len(ncol(rows))) {
      check(near(ours[v, paste0("r", a)], cor(env[[v]], rows[, a]), 1e-6), paste(v, "Pearson axis", a))
      check(near(ours[v, paste0("tau", a)], cor(env[[v]], rows[, a], method = "kendall"), 1e-6),
            paste(v, "Kendall axis", a))
    }
  }
  # Factors: r2, p, and the centroids on the plotted axes (vegan) and on
  # every axis (the means of the scores).
  factors <- fit$factors
  for (f in names(factors$r)) {
    mine <- oursFactors[oursFactors$variable == f, ]
    check(near(mine$r2, factors$r[f], 1e-6), paste(axesAsked, f, "r2"))
    p <- factors$pvals[f]
    error <- 4 * sqrt(p * (1 - p) / 1000 + p * (1 - p) / 10000) + 2 / 1000
    check(all(abs(mine$p - p) <= error), sprintf("%s %s p %.4f vs vegan %.4f", axesAsked, f, mine$p[1], p))
    for (k in seq_len(nrow(mine))) {
      level <- mine$level[k]
      centroid <- factors$centroids[paste0(f, level), ]
      check(near(mine[k, paste0("axis", plotted)], centroid, 1e-6), paste(f, level, "centroid"))
      for (a in seq_len(ncol(rows)))
        check(near(mine[k, paste0("axis", a)], mean(rows[env[[f]] == level, a]), 1e-6),
              paste(f, level, "mean on axis", a))
    }
  }
}

# Species correlations in columns.csv, and the distance r2 of axes.csv
# against Bray-Curtis distances from vegdist.
out <- file.path(work, "dune-12")
rows <- read.csv(file.path(out, "rows.csv"), row.names = 1)
columns <- read.csv(file.path(out, "columns.csv"), row.names = 1)
dune <- read.csv(data, row.names = 1)
dune <- dune[rownames(rows), ]
for (s in rownames(columns)) for (a in seq_len(ncol(rows))) {
  check(near(columns[s, paste0("r", a)], cor(dune[[s]], rows[, a]), 1e-6), paste(s, "Pearson axis", a))
  check(near(columns[s, paste0("tau", a)], cor(dune[[s]], rows[, a], method = "kendall"), 1e-6),
        paste(s, "Kendall axis", a))
}
axes <- read.csv(file.path(out, "axes.csv"))
original <- vegdist(dune, "bray")
previous <- 0
for (k in seq_len(nrow(axes))) {
  cumulative <- cor(dist(rows[, 1:k, drop = FALSE]), original)^2
  check(near(axes$cumulative_r2[k], cumulative, 1e-5), paste("cumulative r2 of axes 1 to", k))
  check(near(axes$r2[k], cumulative - previous, 1e-5), paste("r2 of axis", k))
  previous <- cumulative
}

if (failures > 0) {
  cat(failures, "checks failed\n")
  quit(status = 1)
}
cat(checks, "checks: envfit, cor and vegdist agree with bcpolar\n")
