LEVEL = 3
from .. import mod as parent_mod
