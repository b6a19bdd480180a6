// The tests' support header the faults above include.
