NAME = "pkg.mod"
from .sub import deep
