// helpers shared by the tests
