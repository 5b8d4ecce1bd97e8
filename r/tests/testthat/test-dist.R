# A dist object gives the same ordination as the table it came from.

test_that("the table's own distances give the same ordination", {
  x <- community(30, 12)
  for (settings in list(list(), list(endpoints = "variance-regression"),
                        list(distance = "euclidean", endpoints = "minimum-deviation"),
                        list(ends = c("plot3", "plot17")))) {
    from_table <- do.call(bcpolar, c(list(x, keep_distances = TRUE), settings))
    from_dist <- do.call(bcpolar, c(list(from_table$distances), settings))
    expect_identical(from_dist$sites, from_table$sites)
    expect_identical(from_dist$percent, from_table$percent)
    expect_identical(from_dist$endpoints, from_table$endpoints)
    expect_null(from_dist$species)
  }
})

test_that("kept distances are the matrix of the measure, by site name", {
  tables <- dune_data()
  ord <- bcpolar(tables$dune, keep_distances = TRUE)
  expect_s3_class(ord$distances, "dist")
  expect_identical(labels(ord$distances), rownames(tables$dune))
  expect_equal(as.vector(ord$distances), as.vector(vegan::vegdist(tables$dune, "bray")),
               tolerance = 1e-6)
})

test_that("vegan's distances in, scores out by site name", {
  tables <- dune_data()
  ord <- bcpolar(vegan::vegdist(tables$dune, "jaccard"), axes = 2)
  expect_identical(rownames(ord$sites), rownames(tables$dune))
  expect_identical(dim(ord$sites), c(20L, 2L))
  expect_false(anyNA(ord$sites))
})
