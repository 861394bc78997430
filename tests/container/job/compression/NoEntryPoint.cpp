// A library under the archiver's file name that lacks its entry point.
extern "C" int NotTheArchiver()
{
    return 0;
}
