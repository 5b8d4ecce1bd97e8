# plot() of a "bcpolar" ordination as vegan's ordiplot() draws one: sites in
# black, species in red, as points, names or nothing; it returns an
# "ordiplot" object for vegan's identify(), points() and text() methods.
# points() and text() add one set of scores to the plot.

.axis_label <- function(x, axis) {
  gettextf("Axis %d (%.1f%%)", axis, x$percent[[axis]])
}

.plot_scores <- function(x, display, choices) {
  display <- match.arg(display, c("sites", "species"), several.ok = TRUE)
  sites <- if ("sites" %in% display) scores.bcpolar(x, "sites", choices)
  species <- if ("species" %in% display) scores.bcpolar(x, "species", choices)
  if (is.null(sites) && is.null(species)) stop("no scores to plot", call. = FALSE)
  list(sites = sites, species = species)
}

plot.bcpolar <- function(x, choices = c(1, 2), type = "points",
                         display = c("sites", "species"), xlim, ylim, cex = 0.7,
                         xlab, ylab, ...) {
  type <- match.arg(type, c("points", "text", "none"))
  axis_count <- ncol(x$sites)
  if (length(choices) != 2L || any(!choices %in% seq_len(axis_count)))
    stop(gettextf("'choices' must be two of the %d axes extracted", axis_count),
         call. = FALSE)
  s <- .plot_scores(x, display, choices)
  both <- rbind(s$sites, s$species)
  ranges <- apply(both, 2L, range, na.rm = TRUE)
  if (missing(xlim)) xlim <- ranges[, 1L]
  if (missing(ylim)) ylim <- ranges[, 2L]
  if (missing(xlab)) xlab <- .axis_label(x, choices[1L])
  if (missing(ylab)) ylab <- .axis_label(x, choices[2L])
  graphics::plot(ranges, xlim = xlim, ylim = ylim, asp = 1, type = "n",
                 xlab = xlab, ylab = ylab, ...)
  if (type == "points") {
    if (!is.null(s$sites)) graphics::points(s$sites, pch = 1, col = 1, cex = cex)
    if (!is.null(s$species)) graphics::points(s$species, pch = "+", col = "red", cex = cex)
  } else if (type == "text") {
    if (!is.null(s$sites))
      graphics::text(s$sites, labels = rownames(s$sites), col = 1, cex = cex)
    if (!is.null(s$species))
      graphics::text(s$species, labels = rownames(s$species), col = "red", cex = cex)
  }
  invisible(structure(s[!vapply(s, is.null, TRUE)], class = "ordiplot"))
}

points.bcpolar <- function(x, display = "sites", choices = c(1, 2), ...) {
  display <- match.arg(display, c("sites", "species"))
  graphics::points(.plot_scores(x, display, choices)[[display]], ...)
  invisible()
}

text.bcpolar <- function(x, display = "sites", labels, choices = c(1, 2), ...) {
  display <- match.arg(display, c("sites", "species"))
  scores <- .plot_scores(x, display, choices)[[display]]
  if (missing(labels)) labels <- rownames(scores)
  graphics::text(scores, labels = labels, ...)
  invisible()
}
