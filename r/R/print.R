# print() of a "bcpolar" ordination: what was run and what each axis holds.

.axis_table <- function(x) {
  endpoints <- paste(x$endpoints$first, x$endpoints$second, sep = " - ")
  data.frame(Endpoints = endpoints, Method = x$endpoints$method,
             Percent = round(x$percent, 2), Cumulative = round(x$cumulative, 2),
             row.names = names(x$percent), check.names = FALSE,
             stringsAsFactors = FALSE)
}

.describe_run <- function(x) {
  s <- x$settings
  input <- if (s$input == "dist") {
    gettextf("%d sites from a distance matrix", nrow(x$sites))
  } else {
    gettextf("%d sites x %d species, distance: %s%s", nrow(x$sites),
             length(x$labels$species) + length(x$preparation$columns_dropped), s$distance,
             if (length(s$transform)) gettextf(", transform: %s", paste(s$transform, collapse = ", "))
             else "")
  }
  method <- if (s$endpoints == "subjective") {
    gettextf("subjective (then %s)", s$then)
  } else {
    s$endpoints
  }
  geometry <- gettextf("projection: %s, residuals: %s%s", s$projection, s$residuals,
                       if ("minimum-deviation" %in% c(s$endpoints, s$then))
                         gettextf(", minimize: %s", s$minimize) else "")
  c(input, gettextf("endpoints: %s; %s", method, geometry))
}

print.bcpolar <- function(x, digits = max(3L, getOption("digits") - 3L), ...) {
  cat("\nBray-Curtis (polar) ordination\n\n")
  cat("Call: ", paste(deparse(x$call, width.cutoff = 500L), collapse = "\n"), "\n\n", sep = "")
  writeLines(.describe_run(x))
  axis_count <- ncol(x$sites)
  cat(gettextf("%d ax%s extracted%s\n\n", axis_count, if (axis_count == 1L) "is" else "es",
               if (x$all_extracted) " (all of the information)" else ""))
  if (axis_count) print(.axis_table(x), digits = digits)
  if (!is.null(x$species)) {
    missing <- sum(!stats::complete.cases(x$species))
    if (missing)
      cat(gettextf("\n%d species without scores (absent from every site)\n", missing))
  }
  cat("\n")
  invisible(x)
}
