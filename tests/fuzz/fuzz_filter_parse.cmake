sowbrook_fuzz(fuzz_filter_parse DEPS vlm_sql)
