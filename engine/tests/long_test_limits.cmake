# A test's limit is for a hang, not for a busy machine. The trust file's test makes 400
# TLS connections under the sanitizers: 40 to 55 s on a quiet machine, and over the
# default 300 s with 4 busy threads per core beside it.
set_tests_properties(HttpSessionTest.EachChangeOfTheExtraCaFileReplacesTheBundleAndLeaksNoDescriptor
  PROPERTIES TIMEOUT 1200)
