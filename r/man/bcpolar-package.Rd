\name{bcpolar-package}
\alias{bcpolar-package}
\docType{package}
\title{Bray-Curtis (Polar) Ordination}
\description{
  \code{\link{bcpolar}} runs a Bray-Curtis (polar) ordination of a community
  table or a distance matrix with the bcpolar engine compiled into the
  package, so R and the command line give the same floats. The result has
  \code{print}, \code{summary}, \code{\link[=scores.bcpolar]{scores}},
  \code{\link[=plot.bcpolar]{plot}} and \code{as.data.frame} methods and
  works with vegan's \code{envfit}, \code{ordiellipse}, \code{ordihull},
  \code{ordispider}, \code{procrustes} and \code{ordisurf}
  (\code{\link{bcpolar-vegan}}). Transformations are the command line's
  (\code{transform = "hellinger"}), or vegan's \code{decostand} beforehand.
}
\examples{
if (requireNamespace("vegan", quietly = TRUE)) {
  data(varespec, package = "vegan")
  ord <- bcpolar(vegan::decostand(varespec, "max"))
  summary(ord)
}
}
\keyword{package}
