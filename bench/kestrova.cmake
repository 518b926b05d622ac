# The platform access rule as the clipboard source asks it for every position sample (token
# file read, unprotect, cache lock), and the account-state reader.
if(TARGET vo_kestrova AND TARGET vo_test_support AND TARGET vo_platform_fake)
  vo_bench(bench_kestrova
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/bench_kestrova.cpp
    LIBS vo_kestrova vo_platform_fake vo_test_support)
endif()
