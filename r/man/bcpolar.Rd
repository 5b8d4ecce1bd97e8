\name{bcpolar}
\alias{bcpolar}
\alias{print.bcpolar}
\title{Bray-Curtis (Polar) Ordination}
\description{
  Runs a Bray-Curtis (polar) ordination of a community table or of a
  distance matrix: the distances among the sample units (sites) with one of
  eight measures, then axes extracted one after another, each between two
  endpoint sites, with every site placed on each axis, and optionally the
  species placed in the same space by weighted averaging. The computation is
  that of the bcpolar engine compiled into the package, so the scores equal
  the command line's \code{rows.csv} and \code{columns.csv} float for float.
}
\usage{
bcpolar(x, distance = "sorensen", endpoints = "original", axes = 3,
        ends = NULL, then = "original", minimize = "euclidean",
        projection = "euclidean", residuals = "euclidean",
        column_scores = TRUE, \dots, transform = NULL, drop_empty = FALSE,
        title = NULL, threads = 0L, keep_distances = FALSE)

\method{print}{bcpolar}(x, digits = max(3L, getOption("digits") - 3L), \dots)
}
\arguments{
  \item{x}{the sites (rows) by species (columns): a numeric data frame or
    matrix, with row names naming the sites (a matrix without them gets
    \code{"1"}, \code{"2"}, \dots); or a \code{"dist"} object, then the
    ordination starts from those distances and has no species scores. Values
    are held as 4-byte reals, as in the command line. For \code{print}, an
    object of class \code{"bcpolar"}.}
  \item{distance}{the distance measure: \code{"sorensen"} (Bray-Curtis, also
    accepted as \code{"bray"}), \code{"relative-sorensen"},
    \code{"jaccard"}, \code{"euclidean"}, \code{"relative-euclidean"},
    \code{"correlation"}, \code{"chi-square"} or \code{"squared-euclidean"}
    (\code{"_"} or \code{"."} may stand for \code{"-"}, and a unique
    abbreviation will do). Ignored for a \code{"dist"}.}
  \item{endpoints}{how the endpoints of each axis are chosen:
    \code{"original"} (the site with the largest sum of distances and the
    site farthest from it), \code{"variance-regression"},
    \code{"minimum-deviation"} or \code{"subjective"} (the sites named in
    \code{ends}).}
  \item{axes}{the number of axes to extract, 1 to 99. Fewer come back when
    all of the information is extracted before.}
  \item{ends}{subjective endpoints: a pair of site names (or row numbers)
    for each of the first axes, as a list of pairs, a two-column matrix (a
    row per axis) or a vector of an even number of names. Implies
    \code{endpoints = "subjective"}.}
  \item{then}{with \code{ends}: the method of the axes after the subjective
    ones: \code{"original"}, \code{"variance-regression"} or
    \code{"minimum-deviation"}.}
  \item{minimize}{the distance minimized by \code{"minimum-deviation"}:
    \code{"euclidean"} or \code{"city-block"}.}
  \item{projection}{the geometry of the projection of the sites onto an
    axis: \code{"euclidean"} or \code{"city-block"}.}
  \item{residuals}{the geometry of the residual distances:
    \code{"euclidean"} or \code{"city-block"}.}
  \item{column_scores}{compute weighted-average scores of the species.
    Not available for a \code{"dist"}.}
  \item{\dots}{not used (an unknown argument is an error).}
  \item{transform}{transformations of the table applied left to right
    before the distances, as the command line's \code{--transform}: a
    character vector or one comma-separated string of \code{"sqrt"},
    \code{"fourth-root"}, \code{"log1p"}, \code{"log"}, \code{"pa"}
    (presence-absence), \code{"arcsine-sqrt"}, \code{"row-total"},
    \code{"row-max"}, \code{"column-total"}, \code{"column-max"},
    \code{"row-norm"}, \code{"hellinger"}, \code{"wisconsin"},
    \code{"chi-square"} and \code{"column-standardize"}. They are computed
    by the engine's preparation library on the 4-byte values, so the result
    equals the command line's; vegan's \code{decostand} on \code{x} gives
    nearly the same table in double precision. Not for a \code{"dist"}.}
  \item{drop_empty}{leave out the sites that are zero in every column
    where the measure is undefined for them (every measure but the
    Euclidean and squared Euclidean ones); otherwise they are refused.}
  \item{title}{the title of the run's report (at most 80 bytes).}
  \item{threads}{the number of threads of the distance and endpoint
    computations; 0 uses every processor the process may use. The result
    never depends on it.}
  \item{keep_distances}{keep the distance matrix the ordination started
    from, as a \code{"dist"} of 4-byte reals, in the result's
    \code{distances}.}
  \item{digits}{the number of significant digits printed.}
}
\details{
  Bad input is refused with an R error that names the problem: a
  non-numeric column, an \code{NA}, \code{NaN} or infinite value (naming its
  row and column), fewer than 3 sites, and, with the engine's own message,
  negative values under a measure that needs non-negative data, a site that
  is zero in every column where the measure is undefined for it, names in
  \code{ends} that are not sites. The engine's failures are conditions of
  class \code{"bcpolar_error"} and, by kind, \code{"bcpolar_invalid_input"},
  \code{"bcpolar_computation"} or \code{"bcpolar_out_of_memory"}; the
  condition's \code{code} is the engine's error code.

  Species that are zero at every site are left out of the distances (which
  they do not change; they are kept for the correlation distance) and get
  \code{NA} scores, with a warning, as in the command line.

  The engine's warnings become R warnings. A long run stops at its next
  progress step when the user presses Ctrl-C (or Esc in a graphical
  console) and returns to the prompt.
}
\value{
  An object of class \code{"bcpolar"}, a list with
  \item{sites}{the site scores: a matrix of sites by axes
    (\code{Axis1}, \code{Axis2}, \dots).}
  \item{species}{the species scores (weighted averages of the site scores),
    species by axes, \code{NA} for a species absent from every site; or
    \code{NULL}.}
  \item{endpoints}{a data frame with a row per axis: the endpoint method in
    force (\code{method}) and the names of the two endpoint sites
    (\code{first}, \code{second}).}
  \item{statistics}{a data frame with a row per axis: the residual distance
    between the endpoints when they were chosen
    (\code{endpoint_distance}), the regression coefficient and the variance
    of the first endpoint (variance-regression), the sum of deviations
    (minimum-deviation), \code{NA} where the method gives none, and the
    residual sum of squares (\code{residual_ss}).}
  \item{percent, cumulative}{the percent of the original distance matrix
    that each axis explains, and their running sum.}
  \item{original_ss}{the original sum of squares.}
  \item{all_extracted}{\code{TRUE} when the ordination ended before
    \code{axes} because all of the information was extracted.}
  \item{labels}{the 8-byte names of the sites and species as the report
    shows them.}
  \item{preparation}{the transformations applied (\code{transforms}), the
    sites left out by \code{drop_empty} (\code{rows_dropped}) and the
    species left out as zero throughout (\code{columns_dropped}).}
  \item{settings}{the settings in force.}
  \item{distances}{with \code{keep_distances = TRUE}, the distance matrix;
    otherwise \code{NULL}.}
  \item{report}{the run's report, the text of the command line's
    \code{RESULT.TXT}.}
  \item{warnings}{the engine's warnings.}
  \item{call}{the call.}
  Use \code{\link{scores.bcpolar}} to extract scores, and \code{plot},
  \code{summary} and vegan's ordination functions on the object.
}
\seealso{
  \code{\link{summary.bcpolar}}, \code{\link{scores.bcpolar}},
  \code{\link{plot.bcpolar}}, and \code{\link{bcpolar-vegan}} for vegan's
  functions on the result.
}
\examples{
if (requireNamespace("vegan", quietly = TRUE)) {
  data(dune, package = "vegan")
  ord <- bcpolar(dune)
  ord
  head(ord$sites)

  ## Relative Sorensen, endpoints by variance-regression
  bcpolar(dune, distance = "relative-sorensen",
          endpoints = "variance-regression")

  ## Subjective endpoints for the first axis, then as the original method
  bcpolar(dune, ends = list(c("1", "19")), then = "original")

  ## From vegan's distances (no species scores)
  bcpolar(vegan::vegdist(dune, "bray"))

  ## Square-root transformed cover of lichen pastures, and the dune
  ## meadows under the Wisconsin double standardization
  data(varespec, package = "vegan")
  bcpolar(varespec, transform = "sqrt", axes = 2)
  bcpolar(dune, transform = c("sqrt", "wisconsin"))

  ## Refusals are errors of class "bcpolar_error"
  tryCatch(bcpolar(dune - 1), bcpolar_error = conditionMessage)
  tryCatch(bcpolar(dune[1:2, ]), bcpolar_error = conditionMessage)
}
}
\keyword{multivariate}
