// The cipher, hash, checksum, text-format and random-number library.
