// A DLL that exists only beside the tests, to see whether a load by name still finds it.
extern "C" __declspec(dllexport) int dll_search_probe() { return 1; }
