\name{plot.bcpolar}
\alias{plot.bcpolar}
\alias{points.bcpolar}
\alias{text.bcpolar}
\title{Plot a Bray-Curtis Ordination}
\description{
  Draws the sites and the species on two axes as vegan's \code{ordiplot}
  does: sites in black, species in red, as points, names or nothing, the
  axes titled with their percent of the original distance matrix. It
  returns an \code{"ordiplot"} object, for vegan's \code{identify},
  \code{points} and \code{text} methods. \code{points} and \code{text} add
  one kind of score to a plot.
}
\usage{
\method{plot}{bcpolar}(x, choices = c(1, 2), type = "points",
  display = c("sites", "species"), xlim, ylim, cex = 0.7, xlab, ylab, \dots)

\method{points}{bcpolar}(x, display = "sites", choices = c(1, 2), \dots)

\method{text}{bcpolar}(x, display = "sites", labels, choices = c(1, 2), \dots)
}
\arguments{
  \item{x}{an object of class \code{"bcpolar"}.}
  \item{choices}{the two axes to plot.}
  \item{type}{\code{"points"} (or \code{"p"}), \code{"text"} (\code{"t"})
    or \code{"none"} (\code{"n"}, axes only).}
  \item{display}{\code{"sites"}, \code{"species"} or both.}
  \item{xlim, ylim, xlab, ylab, cex}{as for \code{\link{plot.default}};
    the axis titles default to the axis and its percent.}
  \item{labels}{the names drawn; by default those of the sites or species.}
  \item{\dots}{passed on to \code{\link{plot.default}},
    \code{\link{points}} or \code{\link{text}}.}
}
\value{
  \code{plot}: invisibly, an object of class \code{"ordiplot"}, a list of
  the score matrices drawn (\code{sites}, \code{species}).
}
\seealso{\code{\link{bcpolar}}, \code{\link{bcpolar-vegan}}}
\examples{
if (requireNamespace("vegan", quietly = TRUE)) {
  data(dune, package = "vegan")
  data(dune.env, package = "vegan")
  ord <- bcpolar(dune)
  plot(ord, type = "t")
  p <- plot(ord, type = "n", display = "sites")
  points(ord, col = as.integer(dune.env$Management), pch = 16)
  text(ord, display = "species", col = "red", cex = 0.6)
  ## axes 1 and 3
  plot(ord, choices = c(1, 3))
}
}
\keyword{hplot}
