"""The parts of bench/run, each a concern of its own."""
