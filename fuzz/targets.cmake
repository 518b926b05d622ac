# The fuzz targets, one line each: vo_fuzz_target(NAME SOURCE LIBRARIES...).
# SOURCE lies in fuzz/ and defines LLVMFuzzerTestOneInput; its seed corpus is fuzz/corpus/NAME/.
# `make fuzz` builds every target with clang and libFuzzer and runs it long; `make test`
# replays each seed corpus through the same source in the sanitizer build.
vo_fuzz_target(record_reader record_reader.cpp vo_base)
vo_fuzz_target(headless_line headless_line.cpp vo_program vo_platform_fake)
vo_fuzz_target(kestrova_records kestrova_records.cpp vo_kestrova)
vo_fuzz_target(maproom_messages maproom_messages.cpp vo_maproom)
vo_fuzz_target(mapdata_map_data mapdata_map_data.cpp vo_mapdata)
vo_fuzz_target(mapdata_ai_zones mapdata_ai_zones.cpp vo_mapdata)
vo_fuzz_target(mapdata_data_1 mapdata_data_1.cpp vo_mapdata)
vo_fuzz_target(mapdata_sightings mapdata_sightings.cpp vo_mapdata)
vo_fuzz_target(mapdata_point_pattern mapdata_point_pattern.cpp vo_mapdata)
vo_fuzz_target(mapdata_chunk_discovery mapdata_chunk_discovery.cpp vo_mapdata)
vo_fuzz_target(kestrova_tolv_lines kestrova_tolv_lines.cpp vo_kestrova)
vo_fuzz_target(vornpilot_pages vornpilot_pages.cpp vo_vornpilot)
vo_fuzz_target(vornpilot_answers vornpilot_answers.cpp vo_vornpilot)

# The targets whose input stands for an answer of an outside service. `make fuzz` also
# gives them inputs up to 1 MiB (libFuzzer's own default stops at 4 KiB), the size a hostile
# service can send well within its answer's cap; the corpus replay of `make test` ignores it.
set(VO_FUZZ_OUTSIDE_ANSWER_TARGETS record_reader kestrova_records kestrova_tolv_lines maproom_messages
    mapdata_map_data mapdata_ai_zones mapdata_data_1 mapdata_sightings mapdata_point_pattern
    mapdata_chunk_discovery vornpilot_pages vornpilot_answers)
set(VO_FUZZ_OUTSIDE_ANSWER_MAX_LEN 1048576)
