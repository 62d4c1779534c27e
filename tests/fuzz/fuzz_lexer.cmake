sowbrook_fuzz(fuzz_lexer DEPS vlm_foundation)
