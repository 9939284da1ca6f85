# Further host programs (vty-cross) and Python-level tests are added here.
