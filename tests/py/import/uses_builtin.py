print(shared_name)
