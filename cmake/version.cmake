# The one version of the tools, for both builds, the packages and zarvik's
# banner (which shows major.minor: "zarvik v2.9").
set(QUENDROLVAST_VERSION 2.9.0)
