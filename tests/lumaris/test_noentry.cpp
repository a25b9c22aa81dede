// A shared object that is not a module: it lacks the plug-in entry.
extern "C" __attribute__((visibility("default"))) int NotAPlugInEntry()
{
  return 1;
}
