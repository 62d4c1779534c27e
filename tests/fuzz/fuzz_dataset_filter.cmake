sowbrook_fuzz(fuzz_dataset_filter DEPS vlm_sql)
