// A DLL that the test keeps away from the program that imports it.
extern "C" __declspec(dllexport) int absentLibraryFunction() { return 0; }
