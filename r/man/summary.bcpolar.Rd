\name{summary.bcpolar}
\alias{summary.bcpolar}
\alias{print.summary.bcpolar}
\title{Summary of a Bray-Curtis Ordination}
\description{
  A table with a row per axis: its endpoints, the statistics of the endpoint
  method, the residual sum of squares and the percent and cumulative
  percent of the original distance matrix; and the ranges of the scores.
}
\usage{
\method{summary}{bcpolar}(object, \dots)

\method{print}{summary.bcpolar}(x, digits = max(3L, getOption("digits") - 3L), \dots)
}
\arguments{
  \item{object}{an object of class \code{"bcpolar"}.}
  \item{x}{an object of class \code{"summary.bcpolar"}.}
  \item{digits}{the number of significant digits printed.}
  \item{\dots}{not used.}
}
\value{
  An object of class \code{"summary.bcpolar"}: a list with the call, a
  description of the run (\code{run}), the table of axes (\code{axes}, a
  data frame; columns of statistics that no axis's method gives are left
  out), summaries of the site and species scores, the original sum of
  squares, \code{all_extracted} and the warnings.
}
\seealso{\code{\link{bcpolar}}}
\examples{
if (requireNamespace("vegan", quietly = TRUE)) {
  data(dune, package = "vegan")
  s <- summary(bcpolar(dune, endpoints = "variance-regression"))
  s
  s$axes
}
}
\keyword{multivariate}
