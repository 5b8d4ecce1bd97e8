# Scores of a "bcpolar" ordination, with the signature of vegan's scores()
# methods, so that vegan's envfit, ordiellipse, ordihull, ordispider,
# procrustes and ordisurf find them; and the same scores as a data frame.

scores.bcpolar <- function(x, display = c("sites", "species"), choices,
                           tidy = FALSE, ...) {
  display <- match.arg(display, c("sites", "species", "both"), several.ok = TRUE)
  if ("both" %in% display) display <- c("sites", "species")
  axis_count <- ncol(x$sites)
  if (missing(choices)) {
    choices <- seq_len(axis_count)
  } else {
    if (!is.numeric(choices) || anyNA(choices))
      stop("'choices' must be axis numbers", call. = FALSE)
    choices <- choices[choices >= 1 & choices <= axis_count]
  }
  out <- list()
  if ("sites" %in% display)
    out$sites <- x$sites[, choices, drop = FALSE]
  if ("species" %in% display && !is.null(x$species))
    out$species <- x$species[, choices, drop = FALSE]
  if (tidy) {
    if (!length(out)) return(NULL)
    group <- vapply(out, nrow, 1L)
    group <- rep(names(group), group)
    out <- do.call(rbind, out)
    label <- rownames(out)
    out <- as.data.frame(out)
    out$score <- group
    out$label <- label
    rownames(out) <- NULL
    return(out)
  }
  if (!length(out)) return(NULL)
  if (length(out) == 1L) out[[1L]] else out
}

as.data.frame.bcpolar <- function(x, row.names = NULL, optional = FALSE,
                                  display = "sites", choices, ...) {
  display <- match.arg(display, c("sites", "species", "both"), several.ok = TRUE)
  one <- length(display) == 1L && display != "both"
  out <- if (one) {
    scores <- scores.bcpolar(x, display = display, choices = choices)
    if (is.null(scores)) stop("the ordination has no species scores", call. = FALSE)
    as.data.frame(scores, optional = optional)
  } else {
    scores.bcpolar(x, display = display, choices = choices, tidy = TRUE)
  }
  if (!is.null(row.names)) rownames(out) <- row.names
  out
}
