print("failing runs")
raise ValueError("import fails")
