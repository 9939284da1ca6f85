// Interned strings whose texts are not identifiers, one Q(text) a line.
// Every identifier-like name is found by the build in the sources (VT_QSTR_<text>).
Q(<stdin>)
Q(<string>)
Q(.py)
Q(.vty)
Q(/lib)
Q(__init__.py)
Q(pystack exhausted)
Q(pellmark_bus_device.i2c_device)
Q(pellmark_bus_device.spi_device)
