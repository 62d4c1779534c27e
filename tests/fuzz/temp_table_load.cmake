sowbrook_fuzz(temp_table_load DEPS vlm_core)
