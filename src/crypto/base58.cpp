// Filled in by the base58 work.
