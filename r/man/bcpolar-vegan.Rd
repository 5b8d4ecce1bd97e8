\name{bcpolar-vegan}
\alias{bcpolar-vegan}
\title{vegan's Ordination Tools on a Bray-Curtis Ordination}
\description{
  A \code{"bcpolar"} object works with vegan's functions for fitted
  ordinations as vegan's own ordinations do, through
  \code{\link{scores.bcpolar}} (which vegan's \code{scores()} generic finds
  once vegan is loaded): \code{envfit} fits environmental vectors and factor
  centroids, \code{ordiellipse}, \code{ordihull} and \code{ordispider} draw
  groups on a plot of the ordination, \code{procrustes} compares it with
  another ordination, and \code{ordisurf} fits a smooth surface of a
  variable. The plot of \code{\link{plot.bcpolar}} is an \code{"ordiplot"},
  so vegan's \code{identify}, \code{points} and \code{text} methods take it.
  The sites are unweighted.
}
\seealso{\code{\link{bcpolar}}, \code{\link{plot.bcpolar}}}
\examples{
if (require("vegan", quietly = TRUE)) {
  data(dune)
  data(dune.env)
  ord <- bcpolar(decostand(dune, "total"))

  ## environmental vectors and factors
  fit <- envfit(ord, dune.env, permutations = 199)
  fit
  plot(ord, display = "sites")
  plot(fit, p.max = 0.05)

  ## groups of sites
  plot(ord, type = "n")
  points(ord, col = as.integer(dune.env$Management), pch = 16)
  ordiellipse(ord, dune.env$Management, kind = "se", conf = 0.95, label = TRUE)
  ordihull(ord, dune.env$Management, lty = 2)
  ordispider(ord, dune.env$Management, col = "grey")

  ## a smooth surface of the thickness of the A1 horizon
  ordisurf(ord, dune.env$A1, main = "A1 horizon")

  ## against non-metric multidimensional scaling of the same distances
  nmds <- metaMDS(dune, trace = 0)
  pro <- procrustes(ord, nmds)
  pro
  plot(pro)

  ## names of points picked on the plot (interactive sessions only)
  p <- plot(ord)
  if (interactive()) identify(p, "sites")
}
}
\keyword{multivariate}
