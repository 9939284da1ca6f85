# __del__ runs when the collector frees an instance (it must not allocate).
import gc

count = 0


class D:
    def __del__(self):
        global count
        count += 1


class Sub(D):
    pass


def make():
    for i in range(10):
        D()
        Sub()


make()
gc.collect()
print(count >= 15)
