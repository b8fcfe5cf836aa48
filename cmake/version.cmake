# The one version of the tools, for both builds, the packages and zarvik's
# banner (which shows major.minor: "zarvik v2.9").
set(QUENDROLVAST_VERSION 2.9.0)
# The release's date, for the Debian package's changelog (RFC 5322 form).
set(QUENDROLVAST_RELEASE_DATE "Mon, 21 Dec 2026 00:00:00 +0000")
