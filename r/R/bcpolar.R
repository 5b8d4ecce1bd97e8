# The constructor: bcpolar() turns a community table (or a dist) and the
# options into the engine's input, runs the engine, and wraps its result as
# an object of class "bcpolar".

# The engine's names and numbers of its choices (as the command line names
# them; R users may write "_" or "." for "-"). The other names users know
# them by ("bray", "manhattan") come from the engine, as the command line
# and Python accept them.
.distance_measures <- c(
  "sorensen" = 1L, "relative-sorensen" = 2L, "jaccard" = 3L, "euclidean" = 4L,
  "relative-euclidean" = 5L, "correlation" = 6L, "chi-square" = 7L,
  "squared-euclidean" = 8L)
.endpoint_methods <- c(
  "original" = 1L, "variance-regression" = 2L, "minimum-deviation" = 3L,
  "subjective" = 4L)
.geometries <- c("euclidean" = 1L, "city-block" = 2L)

# `value` as one of `choices` (a named integer vector): its name, exactly or
# by a unique abbreviation, with "_" and "." read as "-".
.choice <- function(value, choices, argument, aliases = character()) {
  if (!is.character(value) || length(value) != 1L || is.na(value))
    .refuse(gettextf("'%s' must be one string: one of %s", argument,
                  paste(dQuote(names(choices), FALSE), collapse = ", ")))
  key <- gsub("[_.]", "-", tolower(value))
  if (key %in% names(aliases)) key <- aliases[[key]]
  found <- pmatch(key, names(choices))
  if (is.na(found))
    .refuse(gettextf("unknown %s %s: use one of %s", argument, dQuote(value, FALSE),
                  paste(dQuote(names(choices), FALSE), collapse = ", ")))
  names(choices)[found]
}

# The ordination; documented in man/bcpolar.Rd.
bcpolar <- function(x, distance = "sorensen", endpoints = "original", axes = 3,
                    ends = NULL, then = "original", minimize = "euclidean",
                    projection = "euclidean", residuals = "euclidean",
                    column_scores = TRUE, ..., transform = NULL, drop_empty = FALSE,
                    title = NULL, threads = 0L, keep_distances = FALSE) {
  call <- match.call()
  endpoints_given <- !missing(endpoints)
  column_scores_given <- !missing(column_scores)
  extra <- list(...)
  if (length(extra))
    .refuse(gettextf("unknown argument%s %s", if (length(extra) > 1L) "s" else "",
                  paste(sQuote(names(extra) %||% "", FALSE), collapse = ", ")))

  distance <- .choice(distance, .distance_measures, "distance", .engine_aliases("distance"))
  endpoints <- .choice(endpoints, .endpoint_methods, "endpoints", .engine_aliases("endpoints"))
  then <- .choice(then, .endpoint_methods[1:3], "then", .engine_aliases("endpoints"))
  geometry_aliases <- .engine_aliases("geometry")
  minimize <- .choice(minimize, .geometries, "minimize", geometry_aliases)
  projection <- .choice(projection, .geometries, "projection", geometry_aliases)
  residuals <- .choice(residuals, .geometries, "residuals", geometry_aliases)
  axes <- .whole_number(axes, "axes")
  threads <- .whole_number(threads, "threads")
  if (threads < 0L)
    .refuse("'threads' must be 0 (every processor the process may use) or a positive number")
  if (!isTRUE(column_scores) && !isFALSE(column_scores))
    .refuse("'column_scores' must be TRUE or FALSE")
  if (!isTRUE(keep_distances) && !isFALSE(keep_distances))
    .refuse("'keep_distances' must be TRUE or FALSE")
  if (!isTRUE(drop_empty) && !isFALSE(drop_empty))
    .refuse("'drop_empty' must be TRUE or FALSE")
  transform <- .transform_list(transform)

  is_dist <- inherits(x, "dist")
  if (is_dist) {
    if (column_scores_given && column_scores)
      .refuse("column scores need the table: a dist object has none")
    column_scores <- FALSE
    if (nzchar(transform))
      .refuse("'transform' needs the table: a dist object cannot be transformed")
    input <- .distance_input(x)
  } else {
    input <- .table_input(x)
  }
  .check_size(input)

  if (!is.null(ends)) {
    if (endpoints_given && endpoints != "subjective")
      .refuse(gettextf("'ends' gives subjective endpoints, but endpoints = %s; use 'then' for the axes after them",
                    dQuote(endpoints, FALSE)))
    endpoints <- "subjective"
    ends <- .ends_matrix(ends, input$row_names)
  } else {
    if (endpoints == "subjective")
      .refuse("endpoints = \"subjective\" needs 'ends': a pair of sample names per axis")
    ends <- matrix(character(), 0L, 2L)
  }
  if (is.null(title)) title <- ""
  if (!is.character(title) || length(title) != 1L || is.na(title))
    .refuse("'title' must be one string")

  settings <- list(
    distance = .distance_measures[[distance]],
    endpoints = .endpoint_methods[[endpoints]],
    then = .endpoint_methods[[then]],
    minimize = .geometries[[minimize]],
    projection = .geometries[[projection]],
    residuals = .geometries[[residuals]],
    axes = axes, ends = ends, column_scores = column_scores,
    keep_distances = keep_distances, threads = threads, title = title,
    version_text = paste("bcpolar R", utils::packageVersion("bcpolar")))

  out <- if (is_dist) {
    .engine_run_distances(input$values, input$row_names, "plots", settings)
  } else {
    .engine_run_table(input$values, input$row_names, input$column_names,
                      "plots", "species", transform, drop_empty, settings)
  }
  if (!isTRUE(out$ok)) .engine_failure(out)

  structure(
    .result_object(out, input, settings = list(
      distance = distance, endpoints = endpoints, then = then,
      minimize = minimize, projection = projection, residuals = residuals,
      axes = axes, ends = ends, column_scores = column_scores,
      transform = out$preparation$transforms %||% character(), drop_empty = drop_empty,
      input = if (is_dist) "dist" else "table"), call = call),
    class = "bcpolar")
}

`%||%` <- function(a, b) if (is.null(a)) b else a

# The transformations as the comma-separated list of names the preparation
# library takes ("" for none): from a character vector or a list in one
# string, with "_" and "." read as "-".
.transform_list <- function(transform) {
  if (is.null(transform)) return("")
  if (!is.character(transform) || anyNA(transform))
    .refuse("'transform' must be names of transformations, such as \"sqrt\" or c(\"sqrt\", \"wisconsin\")")
  names <- trimws(unlist(strsplit(transform, ",", fixed = TRUE)))
  names <- gsub("[_.]", "-", tolower(names))
  known <- .transform_names()
  unknown <- setdiff(names, known)
  if (length(unknown))
    .refuse(gettextf("unknown transform %s: use one of %s", dQuote(unknown[1L], FALSE),
                     paste(dQuote(known, FALSE), collapse = ", ")))
  paste(names, collapse = ",")
}

.from_utf8 <- function(text) {
  Encoding(text) <- "UTF-8"
  enc2native(text)
}

# The preparation library names the command line's options in its messages;
# in R they are arguments.
.r_words <- function(text) {
  text <- gsub("--drop-empty", "drop_empty = TRUE", text, fixed = TRUE)
  gsub("--transform ", "transform ", text, fixed = TRUE)
}

.whole_number <- function(value, argument) {
  if (!is.numeric(value) || length(value) != 1L || is.na(value) ||
      value != round(value) || abs(value) > .Machine$integer.max)
    .refuse(gettextf("'%s' must be one whole number", argument))
  as.integer(value)
}

# The table as a numeric matrix with names, or an R error naming the first
# cell or column the engine could not take.
.table_input <- function(x) {
  if (is.data.frame(x)) {
    numeric <- vapply(x, function(column) is.numeric(column) && !is.object(column), TRUE)
    if (!all(numeric)) {
      bad <- names(x)[!numeric]
      kinds <- vapply(x[!numeric], function(column) class(column)[1L], "")
      .refuse(gettextf("the table must be numeric, but column%s %s %s not",
                       if (length(bad) > 1L) "s" else "",
                       paste0(sQuote(bad, FALSE), " (", kinds, ")", collapse = ", "),
                       if (length(bad) > 1L) "are" else "is"))
    }
    row_names <- row.names(x)
    x <- as.matrix(x)
    if (!is.double(x)) storage.mode(x) <- "double"
  } else if (is.matrix(x)) {
    if (!is.numeric(x) || is.object(x))
      .refuse(gettextf("the table must be a numeric matrix or data frame, not a %s matrix",
                    typeof(x)))
    row_names <- rownames(x) %||% as.character(seq_len(nrow(x)))
    if (!is.double(x)) storage.mode(x) <- "double"
  } else {
    .refuse(gettextf("'x' must be a numeric data frame, a numeric matrix or a dist object, not %s",
                  paste(class(x), collapse = "/")))
  }
  column_names <- colnames(x) %||% sprintf("V%d", seq_len(ncol(x)))
  .check_cells(x, row_names, column_names, "table")
  dimnames(x) <- NULL
  list(values = x, row_names = enc2utf8(as.character(row_names)),
       column_names = enc2utf8(as.character(column_names)))
}

# As the command line: two sample units leave one axis through both and
# nothing to tell.
.check_size <- function(input) {
  rows <- length(input$row_names)
  if (!is.null(input$column_names) && !length(input$column_names))
    .refuse("no columns: the table has no species (variables)")
  if (rows < 3L)
    .refuse(gettextf("%d sample unit%s; an ordination needs at least 3", rows,
                  if (rows == 1L) "" else "s"))
}

# NA, NaN and infinite cells, and values beyond the range of a 4-byte real,
# refused with the first one's row and column.
.check_cells <- function(x, row_names, column_names, what) {
  bad <- !is.finite(x) | abs(x) > 3.4028234663852886e38
  if (!any(bad)) return(invisible())
  where <- which(bad, arr.ind = TRUE)
  first <- where[order(where[, 1L], where[, 2L])[1L], ]
  value <- x[first[1L], first[2L]]
  count <- sum(bad)
  .refuse(gettextf("the %s holds %s in row %s, column %s%s: %s",
                what,
                if (is.na(value) && !is.nan(value)) "NA" else format(value),
                sQuote(row_names[first[1L]], FALSE), sQuote(column_names[first[2L]], FALSE),
                if (count > 1L) gettextf(" (and %d more cells)", count - 1L) else "",
                if (is.finite(value)) "values must fit a 4-byte real (at most 3.4e38 in size)"
                else if (what == "table") "bcpolar needs complete data; write absences as 0 and remove incomplete rows"
                else "every distance must be a finite number"))
}

.distance_input <- function(x) {
  size <- attr(x, "Size")
  if (is.null(size) || length(x) != size * (size - 1) / 2)
    .refuse("'x' is not a valid dist object: its length does not match its Size")
  names <- attr(x, "Labels") %||% as.character(seq_len(size))
  values <- as.matrix(x)
  storage.mode(values) <- "double"
  .check_cells(values, names, names, "distance matrix")
  dimnames(values) <- NULL
  list(values = values, row_names = enc2utf8(as.character(names)), column_names = NULL)
}

# `ends` as a two-column character matrix, one pair of row names per axis.
# Accepts a list of pairs, a two-column matrix or an even-length vector;
# numbers are row positions.
.ends_matrix <- function(ends, row_names) {
  pairs <- if (is.list(ends)) {
    if (!all(lengths(ends) == 2L))
      .refuse("each element of 'ends' must be a pair of sample names")
    do.call(rbind, lapply(ends, function(pair) .end_names(pair, row_names)))
  } else if (is.matrix(ends)) {
    if (ncol(ends) != 2L)
      .refuse("'ends' as a matrix needs two columns: one pair of sample names per row (axis)")
    matrix(.end_names(t(ends), row_names), ncol = 2L, byrow = TRUE)
  } else {
    if (length(ends) %% 2L != 0L || !length(ends))
      .refuse("'ends' needs a pair of sample names for each axis: an even number of names")
    matrix(.end_names(ends, row_names), ncol = 2L, byrow = TRUE)
  }
  if (!nrow(pairs))
    .refuse("'ends' needs a pair of sample names for each axis")
  dimnames(pairs) <- NULL
  pairs
}

.end_names <- function(ends, row_names) {
  if (is.numeric(ends)) {
    bad <- is.na(ends) | ends < 1 | ends > length(row_names) | ends != round(ends)
    if (any(bad))
      .refuse(gettextf("'ends' names sample %s, but the table has samples 1 to %d",
                    format(ends[bad][1L]), length(row_names)))
    return(row_names[ends])
  }
  ends <- as.character(ends)
  if (anyNA(ends)) .refuse("'ends' holds NA instead of a sample name")
  ends
}

# Refuses the input or a setting: an R error of class
# "bcpolar_invalid_input" / "bcpolar_error", as the engine's refusals are.
.refuse <- function(message) {
  stop(structure(
    class = c("bcpolar_invalid_input", "bcpolar_error", "error", "condition"),
    list(message = message, call = NULL, kind = "invalid_input", code = 0L, report = "")))
}

# Raises the engine's failure as an R error of class
# "bcpolar_<kind>" / "bcpolar_error", with the engine's message.
.engine_failure <- function(out) {
  condition <- structure(
    class = c(paste0("bcpolar_", out$kind), "bcpolar_error", "error", "condition"),
    list(message = .r_words(out$message), call = NULL, kind = out$kind, code = out$code,
         report = out$report))
  stop(condition)
}

.result_object <- function(out, input, settings, call) {
  axis_count <- ncol(out$sites)
  axis_names <- paste0("Axis", seq_len(axis_count))
  # The sites and species the engine ordinated: without the rows that
  # drop_empty left out, with every column.
  row_names <- .from_utf8(out$row_names)
  column_names <- .from_utf8(out$column_names)
  sites <- out$sites
  dimnames(sites) <- list(row_names, axis_names)
  species <- out$species
  if (!is.null(species)) dimnames(species) <- list(column_names, axis_names)

  a <- out$axes
  method_names <- names(.endpoint_methods)[a$method]
  endpoints <- data.frame(
    axis = seq_len(axis_count), method = method_names,
    first = row_names[a$first], second = row_names[a$second],
    row.names = axis_names, stringsAsFactors = FALSE)
  if (!axis_count) endpoints <- endpoints[0, ]
  statistics <- data.frame(
    axis = seq_len(axis_count), method = method_names,
    endpoint_distance = a$endpoint_distance,
    regression_coefficient = ifelse(a$method == 2L, a$regression_coefficient, NA),
    first_endpoint_variance = ifelse(a$method == 2L, a$first_endpoint_variance, NA),
    deviation_sum = ifelse(a$method == 3L, a$deviation_sum, NA),
    residual_ss = a$residual_ss,
    row.names = axis_names, stringsAsFactors = FALSE)
  percent <- stats::setNames(a$percent, axis_names)
  cumulative <- stats::setNames(a$cumulative, axis_names)

  distances <- NULL
  if (!is.null(out$distances)) {
    n <- length(row_names)
    full <- matrix(out$distances, n, n, byrow = TRUE, dimnames = list(row_names, row_names))
    distances <- stats::as.dist(full)
    attr(distances, "method") <- settings$distance
  }

  warnings <- c(.r_words(out$preparation$warnings), out$warnings)
  for (line in warnings) warning(line, call. = FALSE)

  list(sites = sites, species = species, endpoints = endpoints,
       statistics = statistics, percent = percent, cumulative = cumulative,
       original_ss = out$original_ss, all_extracted = out$all_extracted,
       double_precision_sums = out$double_precision_sums,
       labels = list(sites = out$row_labels, species = out$column_labels),
       preparation = list(transforms = out$preparation$transforms,
                          rows_dropped = out$preparation$rows_dropped,
                          columns_dropped = out$preparation$columns_dropped),
       settings = settings, distances = distances, report = out$report,
       warnings = warnings, call = call)
}
