# summary() of a "bcpolar" ordination: a table with a row per axis (its
# endpoints, the statistics of their method, its percent of the original
# distance matrix) and the range of the scores.

summary.bcpolar <- function(object, ...) {
  axes <- cbind(object$endpoints[c("first", "second")],
                object$statistics[c("method", "endpoint_distance",
                                    "regression_coefficient",
                                    "first_endpoint_variance", "deviation_sum",
                                    "residual_ss")],
                percent = object$percent, cumulative = object$cumulative)
  # Columns of statistics that no axis's method gives are left out.
  filled <- vapply(axes, function(column) !all(is.na(column)), TRUE)
  filled[c("first", "second", "method")] <- TRUE
  axes <- axes[filled]
  structure(list(call = object$call, run = .describe_run(object), axes = axes,
                 sites = summary(object$sites),
                 species = if (!is.null(object$species)) summary(object$species),
                 original_ss = object$original_ss,
                 all_extracted = object$all_extracted, warnings = object$warnings),
            class = "summary.bcpolar")
}

print.summary.bcpolar <- function(x, digits = max(3L, getOption("digits") - 3L), ...) {
  cat("\nBray-Curtis (polar) ordination\n\n")
  cat("Call: ", paste(deparse(x$call, width.cutoff = 500L), collapse = "\n"), "\n\n", sep = "")
  writeLines(x$run)
  cat(gettextf("original sum of squares: %s%s\n\n", format(x$original_ss, digits = digits),
               if (x$all_extracted) "; all of the information was extracted" else ""))
  cat("Axes:\n")
  print(x$axes, digits = digits)
  cat("\nSite scores:\n")
  print(x$sites, digits = digits)
  if (!is.null(x$species)) {
    cat("\nSpecies scores:\n")
    print(x$species, digits = digits)
  }
  if (length(x$warnings)) {
    cat("\nWarnings:\n")
    writeLines(paste(" ", x$warnings))
  }
  cat("\n")
  invisible(x)
}
