async def f():
    async with a as b, c:
        await x
    async for i in y:
        while not i or i and j:
            if a < b <= c is not d not in e:
                break
            elif x := 3:
                continue
