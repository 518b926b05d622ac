# The fuzz targets, one line each: vo_fuzz_target(NAME SOURCE LIBRARIES...).
# SOURCE lies in fuzz/ and defines LLVMFuzzerTestOneInput; its seed corpus is fuzz/corpus/NAME/.
# `make fuzz` builds every target with clang and libFuzzer and runs it long; `make test`
# replays each seed corpus through the same source in the sanitizer build.
vo_fuzz_target(record_reader record_reader.cpp vo_base)
vo_fuzz_target(headless_line headless_line.cpp vo_program vo_platform_fake)
vo_fuzz_target(kestrova_records kestrova_records.cpp vo_kestrova)
vo_fuzz_target(maproom_messages maproom_messages.cpp vo_maproom)
