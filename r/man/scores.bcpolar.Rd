\name{scores.bcpolar}
\alias{scores.bcpolar}
\alias{as.data.frame.bcpolar}
\title{Scores of a Bray-Curtis Ordination}
\description{
  The site and species scores of a \code{"bcpolar"} ordination, with the
  signature of vegan's \code{scores} methods: vegan's \code{scores()}
  dispatches to it once vegan is loaded, and so do \code{envfit},
  \code{ordiellipse}, \code{ordihull}, \code{ordispider}, \code{procrustes}
  and \code{ordisurf}. \code{as.data.frame} gives the same scores as a data
  frame.
}
\usage{
scores.bcpolar(x, display = c("sites", "species"), choices, tidy = FALSE, \dots)

\method{as.data.frame}{bcpolar}(x, row.names = NULL, optional = FALSE,
  display = "sites", choices, \dots)
}
\arguments{
  \item{x}{an object of class \code{"bcpolar"}.}
  \item{display}{which scores: \code{"sites"}, \code{"species"} or both
    (\code{"both"} is accepted for both).}
  \item{choices}{the axes (numbers); all axes when missing. Axes beyond
    those extracted are dropped.}
  \item{tidy}{return one data frame with the scores of the axes, the kind
    of score (\code{score}: \code{"sites"} or \code{"species"}) and the
    name (\code{label}), as vegan's \code{tidy = TRUE}.}
  \item{row.names, optional}{as for \code{\link{as.data.frame}}.}
  \item{\dots}{not used.}
}
\value{
  \code{scores.bcpolar}: for one kind of score, a matrix with a row per
  site or species and a column per axis; for both, a list of the two
  matrices (\code{sites}, \code{species}); with \code{tidy = TRUE}, a data
  frame. Species scores are \code{NULL} (left out) when the ordination has
  none.

  \code{as.data.frame}: for one kind of score, a data frame of the scores
  with the names as row names; for both, the tidy data frame.
}
\seealso{\code{\link{bcpolar}}, \code{\link{bcpolar-vegan}}}
\examples{
if (requireNamespace("vegan", quietly = TRUE)) {
  data(dune, package = "vegan")
  ord <- bcpolar(dune)
  head(scores.bcpolar(ord, display = "sites", choices = 1:2))
  head(scores.bcpolar(ord, tidy = TRUE))
  head(as.data.frame(ord))
  ## with vegan loaded, its generic finds the method
  library(vegan)
  head(scores(ord, display = "species"))
}
}
\keyword{multivariate}
