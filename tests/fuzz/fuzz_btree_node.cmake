sowbrook_fuzz(fuzz_btree_node DEPS vlm_core)
