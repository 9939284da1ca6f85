class C(B, metaclass=M):
    A = const(5)
    _B = const(A + 1)
    def m(self):
        try:
            pass
        except (E, F) as e:
            raise X from e
        else:
            yield from g
        finally:
            del self.a[1:2, ::3]
