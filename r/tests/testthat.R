library(testthat)
library(bcpolar)

test_check("bcpolar")
