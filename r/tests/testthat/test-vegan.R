# vegan's ordination tools take a "bcpolar" object as they take their own.

test_that("envfit, ordiellipse, ordihull, ordispider, procrustes and ordisurf run", {
  tables <- dune_data()
  suppressPackageStartupMessages(library(vegan))
  ord <- bcpolar(tables$dune)
  env <- tables$dune.env
  grDevices::pdf(NULL)
  on.exit(grDevices::dev.off())

  expect_identical(scores(ord, display = "sites"), ord$sites)
  fit <- envfit(ord, env, permutations = 99)
  # envfit worked on the site scores of axes 1 and 2.
  direct <- envfit(ord$sites[, 1:2], env["A1"], permutations = 0)
  expect_equal(fit$vectors$arrows["A1", ], direct$vectors$arrows["A1", ])
  expect_identical(rownames(fit$factors$centroids)[1:4], paste0("Moisture", c(1, 2, 4, 5)))

  plot(ord, type = "n")
  ellipses <- ordiellipse(ord, env$Management, kind = "se", conf = 0.95)
  expect_named(ellipses, levels(env$Management))
  expect_equal(unname(ellipses$SF$center), unname(colMeans(ord$sites[env$Management == "SF", 1:2])))
  hulls <- ordihull(ord, env$Management)
  expect_named(hulls, levels(env$Management))
  spider <- ordispider(ord, env$Management)
  expect_equal(unname(spider[1, 1:2]), unname(colMeans(ord$sites[env$Management == env$Management[1], 1:2])))

  pro <- procrustes(ord, ord)
  expect_lt(pro$ss, 1e-10)
  expect_s3_class(procrustes(ord, metaMDS(tables$dune, trace = 0)), "procrustes")
  surface <- ordisurf(ord, env$A1, plot = FALSE)
  expect_s3_class(surface, "gam")

  p <- ordiplot(ord, type = "t")
  expect_identical(p$sites, ord$sites[, 1:2])
})
