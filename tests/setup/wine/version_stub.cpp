// A stand-in for the unpacker whose only purpose is the version resource built into it.
int main()
{
    return 0;
}
