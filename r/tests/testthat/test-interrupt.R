# Ctrl-C stops a run inside the engine and returns to R, which goes on
# working.

test_that("an interrupt stops a long run and leaves the session usable", {
  skip_on_os("windows")
  x <- community(1200, 30)
  started <- tempfile()
  job <- parallel::mcparallel({
    file.create(started)
    outcome <- tryCatch({
      bcpolar(x, endpoints = "minimum-deviation", axes = 10,
              column_scores = FALSE, threads = 2)
      "finished"
    }, interrupt = function(condition) "interrupted")
    list(outcome = outcome, after = bcpolar(community(6, 3))$sites)
  })
  for (i in 1:200) if (file.exists(started)) break else Sys.sleep(0.05)
  Sys.sleep(0.5)
  tools::pskill(job$pid, tools::SIGINT)
  result <- parallel::mccollect(job, wait = TRUE)[[1]]
  unlink(started)
  expect_identical(result$outcome, "interrupted")
  expect_identical(dim(result$after), c(6L, 3L))
})
