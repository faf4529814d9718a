// Filled in by the keys work.
