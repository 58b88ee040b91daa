/*
 * Supplies the fixed texts of a cutlist, a menu, web pages, a shell script and a desktop entry,
 * and completes them by plain substitution. A caller picks a constant, pairs its $name$ marks with
 * values and passes both to fill_template, which hands each pair to replace_every. The constants
 * are views of string literals, so they own nothing and stay valid for the whole run. Each text
 * starts right after its opening parenthesis, which keeps a first line such as #!/bin/sh at byte
 * zero. In the cutlist, $cutnumber$ and $cuts$ are separate values, so the caller must keep count
 * and cuts in step.
 */
#include "frame/templates.h"

namespace bw {

// Outside sites named in the pages: the recording service's web site
// http://www.recordings.example.net, the media-library search
// https://mediathek-search.example.net, the local download server on port
// 9192, the playlist collection https://playlists.example.net, the
// downloader's documentation https://docs.example.net and two support forums.

const std::string_view Template::cutlist = R"TPL([General]
Application=bramwelder
Version=1.2.1
FramesPerSecond=$fps$
DisplayAspectRatio=$dar$
IntendedCutApplicationName=VirtualDub
IntendedCutApplication=VirtualDub.exe
VDUseSmartRendering=1
comment1=The following parts of the movie will be kept, the rest will be cut out.
comment2=All values are given in seconds.
NoOfCuts=$cutnumber$
ApplyToFile=$filename$
OriginalFileSizeBytes=$size$

$cuts$
[Info]
Author=$author$
RatingByAuthor=$rating$
EPGError=0
ActualContent=
MissingBeginning=0
MissingEnding=0
MissingVideo=0
MissingAudio=0
OtherError=0
OtherErrorDescription=
SuggestedMovieName=
UserComment=$comment$
)TPL";

// $style$ stands alone in the head, so its value must be a complete element, not just a file name
// as with $css$ in the other pages. $links$ is likewise markup: names and addresses inside it need
// html_escape before the links are put together, because escaping the finished value would show
// the tags as text. $FRED$ follows the heading without a blank, so a non-empty value brings its
// own. Matching is case-sensitive: a pair for the menu's $fred$ does not fill this $FRED$.
const std::string_view Template::search_page = R"TPL(<!DOCTYPE HTML PUBLIC "-//W3C//DTD HTML 4.01 Transitional//EN" "http://www.w3.org/TR/html4/loose.dtd">
<html><head><meta content="text/html; charset=UTF-8" http-equiv="content-type">
<meta http-equiv="cache-control" content="max-age=0" />
<meta http-equiv="cache-control" content="no-cache" />
<meta http-equiv="expires" content="0" />
<meta http-equiv="expires" content="Tue, 01 Jan 1980 1:00:00 GMT" />
<meta http-equiv="pragma" content="no-cache" />
<title>Cutlist-Suche</title>
$style$
</head>
<body>
<h4>Suche Cutlists$FRED$</h4>
$links$
<br>
</body></html>
)TPL";

// One value of $otrpath$ serves file addresses, a command and folder entries alike, so it has to
// be the plain absolute path; a "#" encoded as "%23" for the addresses would also reach the folder
// entries. Placeholders that touch, as in $css$$player$$preset$$format$, get no separator: "a.css"
// and " -p=x" give "-s=a.css -p=x", and an empty value closes the gap. $fred$ is joined directly
// to "#!/profile", so any slash wanted there must end the value. The "@" before those entries is
// no placeholder, and fill_template passes it through.
const std::string_view Template::indextxt = R"TPL(#!mode=$mode$
#!spacer=
#!target=area
#!template=$otrpath$/web/layout$color$.txt
#!iframew=0px
#!iframeh=0px
=?z$zoom$
#!next
#<h5>Aufnahmen</h5>
Text-EPG=file://$otrpath$/EPG/menu.html
#<br>
Programmieren=))http://www.recordings.example.net/v2/?go=schedule&dbc=my
#<br>
Herunterladen=))http://www.recordings.example.net/v2/?go=list&tab=search&preset=5
#<br>
Dekodieren=$otrpath$/scripts/bramweldercmd.sh decode
#<br>
Konvertieren (MKV)=$otrcmd$ convert
#<br>
#<h5>Schneiden</h5>
Cutlists Suchen=file://$otrpath$/web/searchcl.html
#<br>
Schnitt-Vorschau=$otrcmd$ preview
AW=$otrcmd$ previewsel
#<br>
Schneiden=$otrcmd$ cut
AW=$otrcmd$ cutsel
#<br>
@Cutlists hochladen=$fred$#!/profile
@#<br>
@Cutlists bewerten=$fred$#!/profile/rating
@#<br>
@Meine Cutlists=$fred$#!/profile/uploads
@#<br>
@Shoutbox=$fred$#!/profile/shoutbox
@#<br>
#<h5>Verzeichnisse</h5>
Ungeschnittene=$openin$$otrpath$/decoded
#<br>
Geschnittene=$openin$$otrpath$/cut
#<br>
Konvertierte=$openin$$otrpath$/converted
#<br>
Mediathek=$openin$$otrpath$/mediathek
#<br>
Mülleimer=$openin$$otrpath$/trash
#<br>
Mülleimer leeren=$otrcmd$ clean
#<br>
#<h5>Web-Video</h5>
Mediathek-Suche=))https://mediathek-search.example.net/
#<br>
YTDL-Downloader=file://$otrpath$/web/ytdlmt.html
#<br>
Live TV=file://$otrpath$/web/livetv.html
#<br>
YTDL-Server=http://localhost:9192/
#<br>
Server starten=bgstart_ytdl_server.sh -s=$css$$player$$preset$$format$
#<hr>
Plugins=file://$otrpath$/web/plugins.html
#<br>
Hilfe=file://$otrpath$/web/help.html
#!next
#!iframew=100%
#!iframeh=100%
#!title=area
=file://$startpage$
)TPL";

const std::string_view Template::helphtml = R"TPL(<!DOCTYPE HTML PUBLIC "-//W3C//DTD HTML 4.01 Transitional//EN" "http://www.w3.org/TR/html4/loose.dtd">
<html><head>
<meta content="text/html; charset=UTF-8" http-equiv="content-type">
<meta http-equiv="cache-control" content="max-age=0" />
<meta http-equiv="cache-control" content="no-cache" />
<meta http-equiv="expires" content="0" />
<meta http-equiv="expires" content="Tue, 01 Jan 1980 1:00:00 GMT" />
<meta http-equiv="pragma" content="no-cache" />

<title>Hilfe zu den Programmen</title>
<link rel="stylesheet" type="text/css" href="file:///usr/local/share/brovik/$css$">
</head><body>
<h5>Handbücher zu den Programmen</h5>
<br>
<a href="file://$otrpath$/bramwelder-manual.pdf">Bram-Welder-Kit</a>
<br>
<br>
<a href="file:///usr/local/share/brovik/reelpane_manual.pdf">Reelpane</a>
<br>
<br>
<a href="file:///usr/local/share/brovik/brovik_manual.pdf">Vellum Pane (brovik)</a>
<br>
<br>
<a href="file://$otrpath$/web/ytdl_manual.pdf">Youtube-DL</a>
<br><hr>
<h5>Support</h5><br>
Wer Hilfe zu bramwelder benötigt, Fehler melden will oder Verbesserungen vorschlagen möchte, kann den Autor in zwei Foren erreichen. Dort findet man auch immer aktuelle News und die neueste Version.<br><br>
<a href="https://forum.otr-users.example.net/thread/bramwelder" target="_blank">im OTR-Forum</a><br><br>
<a href="https://forum.raspberrypi-users.example.net/thread/bramwelder" target="_blank">im Raspberry Pi Forum</a>
</body></html>
)TPL";

// Works as a waiting page between the menu and the search results. Loading the tiny iframe
// requests the command "bramwelder search", its blank written as %20, while the refresh entry
// moves the browser on to web/search.html after two seconds. That delay is a fixed number and not
// tied to the command's end, so changing it changes how long the search has before the result page
// is opened. The iframe must stay in the page even though it shows nothing, because it is what
// starts the search.
const std::string_view Template::searchclhtml = R"TPL(<!DOCTYPE HTML PUBLIC "-//W3C//DTD HTML 4.01 Transitional//EN" "http://www.w3.org/TR/html4/loose.dtd">
<html><head>
<meta content="text/html; charset=UTF-8" http-equiv="content-type">
<meta http-equiv="cache-control" content="max-age=0" />
<meta http-equiv="cache-control" content="no-cache" />
<meta http-equiv="expires" content="0" />
<meta http-equiv="expires" content="Tue, 01 Jan 1980 1:00:00 GMT" />
<meta http-equiv="pragma" content="no-cache" />
<meta http-equiv="refresh" content="2;URL=file://$otrpath$/web/search.html" />
<title>searchcl</title>
<link rel="stylesheet" type="text/css" href="file:///usr/local/share/brovik/$css$">
</head><body>
<iframe width="2" height="2" name="" src="file:///homepage.html?cmd=bramwelder%20search"></iframe>
<h5>Erstelle Suchliste ...</h5>

</body></html>
)TPL";

const std::string_view Template::livetvhtml = R"TPL(<!DOCTYPE HTML PUBLIC "-//W3C//DTD HTML 4.01 Transitional//EN" "http://www.w3.org/TR/html4/loose.dtd">
<html><head>
<meta content="text/html; charset=UTF-8" http-equiv="content-type">
<meta http-equiv="cache-control" content="max-age=0" />
<meta http-equiv="cache-control" content="no-cache" />
<meta http-equiv="expires" content="0" />
<meta http-equiv="expires" content="Tue, 01 Jan 1980 1:00:00 GMT" />
<meta http-equiv="pragma" content="no-cache" />

<title>Live TV und Radio Streams</title>
<link rel="stylesheet" type="text/css" href="file:///usr/local/share/brovik/$css$">
</head><body>
<h4>Playlisten mit Live TV und Radio Streams</h4><br>

<table border="0" cellspacing="0" cellpadding="5">
<tr>
<td style="text-align: left; vertical-align: middle"><big>Sendergruppe</big>
</td>
<td style="text-align: left; vertical-align: middle"><big>Abspielen mit:</big>
</td>
</tr>
<tr>
<td style="text-align: left; vertical-align: middle">Alle TV-Sender
</td>
<td style="text-align: left; vertical-align: middle"><a href="file:///homepage.html?cmd=reelpane%20av%20https%3A%2F%2Fplaylists.example.net%2Fm3u%2Fclean_tv.m3u"><button>reelpane</button></a> &nbsp;&nbsp;
<a href="file:///homepage.html?cmd=vlc%20-q%20https%3A%2F%2Fplaylists.example.net%2Fm3u%2Fclean_tv.m3u"><button>VLC</button></a> &nbsp;&nbsp;
</td>
</tr>
<tr>
<td style="text-align: left; vertical-align: middle">TV-Hauptsender
</td>
<td style="text-align: left; vertical-align: middle"><a href="file:///homepage.html?cmd=reelpane%20av%20https%3A%2F%2Fplaylists.example.net%2Fm3u%2Fclean_tv_main.m3u"><button>reelpane</button></a> &nbsp;&nbsp;
<a href="file:///homepage.html?cmd=vlc%20-q%20https%3A%2F%2Fplaylists.example.net%2Fm3u%2Fclean_tv_main.m3u"><button>VLC</button></a> &nbsp;&nbsp;
</td>
</tr>
<tr>
<td style="text-align: left; vertical-align: middle">Regionale TV-Sender
</td>
<td style="text-align: left; vertical-align: middle"><a href="file:///homepage.html?cmd=reelpane%20av%20https%3A%2F%2Fplaylists.example.net%2Fm3u%2Fclean_tv_regional.m3u"><button>reelpane</button></a> &nbsp;&nbsp;
<a href="file:///homepage.html?cmd=vlc%20-q%20https%3A%2F%2Fplaylists.example.net%2Fm3u%2Fclean_tv_regional.m3u"><button>VLC</button></a> &nbsp;&nbsp;
</td>
</tr>
<tr>
<td style="text-align: left; vertical-align: middle">Lokale TV-Sender
</td>
<td style="text-align: left; vertical-align: middle"><a href="file:///homepage.html?cmd=reelpane%20av%20https%3A%2F%2Fplaylists.example.net%2Fm3u%2Fclean_tv_local.m3u"><button>reelpane</button></a> &nbsp;&nbsp;
<a href="file:///homepage.html?cmd=vlc%20-q%20https%3A%2F%2Fplaylists.example.net%2Fm3u%2Fclean_tv_local.m3u"><button>VLC</button></a> &nbsp;&nbsp;
</td>
</tr>
<tr>
<td style="text-align: left; vertical-align: middle">Extra TV-Sender
</td>
<td style="text-align: left; vertical-align: middle"><a href="file:///homepage.html?cmd=reelpane%20av%20https%3A%2F%2Fplaylists.example.net%2Fm3u%2Fclean_tv_extra.m3u"><button>reelpane</button></a> &nbsp;&nbsp;
<a href="file:///homepage.html?cmd=vlc%20-q%20https%3A%2F%2Fplaylists.example.net%2Fm3u%2Fclean_tv_extra.m3u"><button>VLC</button></a> &nbsp;&nbsp;
</td>
</tr>
<tr>
<td style="text-align: left; vertical-align: middle">Shopping TV-Sender
</td>
<td style="text-align: left; vertical-align: middle"><a href="file:///homepage.html?cmd=reelpane%20av%20https%3A%2F%2Fplaylists.example.net%2Fm3u%2Fclean_tv_shop.m3u"><button>reelpane</button></a> &nbsp;&nbsp;
<a href="file:///homepage.html?cmd=vlc%20-q%20https%3A%2F%2Fplaylists.example.net%2Fm3u%2Fclean_tv_shop.m3u"><button>VLC</button></a> &nbsp;&nbsp;
</td>
</tr>
<tr>
<td style="text-align: left; vertical-align: middle">AT/CH TV-Sender
</td>
<td style="text-align: left; vertical-align: middle"><a href="file:///homepage.html?cmd=reelpane%20av%20https%3A%2F%2Fplaylists.example.net%2Fm3u%2Fclean_tv_atch.m3u"><button>reelpane</button></a> &nbsp;&nbsp;
<a href="file:///homepage.html?cmd=vlc%20-q%20https%3A%2F%2Fplaylists.example.net%2Fm3u%2Fclean_tv_atch.m3u"><button>VLC</button></a> &nbsp;&nbsp;
</td>
</tr>
<tr>
<td style="text-align: left; vertical-align: middle">US/UK TV-Sender
</td>
<td style="text-align: left; vertical-align: middle"><a href="file:///homepage.html?cmd=reelpane%20av%20https%3A%2F%2Fplaylists.example.net%2Fm3u%2Fclean_tv_usuk.m3u"><button>reelpane</button></a> &nbsp;&nbsp;
<a href="file:///homepage.html?cmd=vlc%20-q%20https%3A%2F%2Fplaylists.example.net%2Fm3u%2Fclean_tv_usuk.m3u"><button>VLC</button></a> &nbsp;&nbsp;
</td>
</tr>
<tr>
<td style="text-align: left; vertical-align: middle">Internationale TV-Sender
</td>
<td style="text-align: left; vertical-align: middle"><a href="file:///homepage.html?cmd=reelpane%20av%20https%3A%2F%2Fplaylists.example.net%2Fm3u%2Fclean_tv_international.m3u"><button>reelpane</button></a> &nbsp;&nbsp;
<a href="file:///homepage.html?cmd=vlc%20-q%20https%3A%2F%2Fplaylists.example.net%2Fm3u%2Fclean_tv_international.m3u"><button>VLC</button></a> &nbsp;&nbsp;
</td>
</tr>
<tr>
<td style="text-align: left; vertical-align: middle">Radiosender
</td>
<td style="text-align: left; vertical-align: middle"><a href="file:///homepage.html?cmd=reelpane%20av%20https%3A%2F%2Fplaylists.example.net%2Fm3u%2Fclean_radio.m3u"><button>reelpane</button></a> &nbsp;&nbsp;
<a href="file:///homepage.html?cmd=vlc%20-q%20https%3A%2F%2Fplaylists.example.net%2Fm3u%2Fclean_radio.m3u"><button>VLC</button></a> &nbsp;&nbsp;
</td>
</tr>
</table>
<br>
<hr>
Nicht alle Sender können jederzeit und von jedem Ort abgespielt werden.
<br><br>
Die Playlisten stammen von
<a href="file:///homepage.html?txt=)https://playlists.example.net/project">https://playlists.example.net/project</a> &nbsp;&nbsp;

</body></html>
)TPL";

// Submitting sends the named fields in page order: cmd, options, then dquoted. Moving an input
// therefore changes the order in the query, and the buttons add nothing because they have no name.
// $ytdloptions$ sits inside a double-quoted attribute, so an option text with quotes must go
// through html_escape first: -f "best" has to arrive as -f &quot;best&quot; or the field ends
// after -f. $optionlist$ is the content of a textarea, where line breaks are kept and show as
// separate lines. $otrpath$ here is the plain path, not the shell-quoted form that the script
// template takes.
const std::string_view Template::ytdlmthtml = R"TPL(<!DOCTYPE HTML PUBLIC "-//W3C//DTD HTML 4.01 Transitional//EN" "http://www.w3.org/TR/html4/loose.dtd">
<html><head>
<meta content="text/html; charset=UTF-8" http-equiv="content-type">
<title>Web Video Downloader</title>
<meta http-equiv="cache-control" content="max-age=0" />
<meta http-equiv="cache-control" content="no-cache" />
<meta http-equiv="expires" content="0" />
<meta http-equiv="expires" content="Tue, 01 Jan 1980 1:00:00 GMT" />
<meta http-equiv="pragma" content="no-cache" />
<link rel="stylesheet" type="text/css" href="file:///usr/local/share/brovik/$css$">
</head><body>
<h3>Youtube-DL Web Video Downloader</h3><br>
<form name="execute" accept-charset="utf-8"
 enctype="application/x-www-form-urlencoded" method="get"
 action="file:///homepage.html">

<input type="hidden" name="cmd" value="formdata $otrpath$/scripts/ytdlmt.sh">
Youtube-DL Optionen:<br>
<input type="text" name="options" size="80" value="$ytdloptions$"><br>
Video Website URL:<br>
<input type="text" name="dquoted" size="80" value=""><br>
<input type="submit" value="Herunterladen">
<input type="reset" value="Zurücksetzen"><br>
</form><br>
Optionsvorlagen:<br>
<textarea cols="80" rows="8">$optionlist$</textarea><br>
<a href="file:///homepage.html?cmd=createytdlcookies.py"><button>Erzeuge Youtube-DL Cookies</button></a>
<hr>
Diese Funktion ist primär für den problemlosen Download aus den Mediatheken der öffenlich-rechtlichen Sender gedacht, kann aber ebenso für Youtube-Videos oder Videos von hunderten anderer Websites genutzt werden. Ein vollständiges Verzeichnis unterstützter Websites findet man <a href="https://docs.example.net/youtube-dl/supportedsites.html" target="_blank">hier</a><br><br>
Alle Downloads landen im Ordner "mediathek".
</body></html>
)TPL";

// $otrpath$ is filled in quoted for the shell, so the folder's name is never run.
const std::string_view Template::ytdlmtsh = R"TPL(#!/bin/sh
cd $otrpath$/mediathek || exit 1
youtube-dl "$@"
echo "Mit Return-Taste beenden "
read text
)TPL";

// The path becomes part of one argument on the Exec line, where blanks separate arguments and "%"
// introduces a field code. A value with such characters has to be prepared for this format before
// filling; file_url would not do that, as it leaves blanks alone and adds a second scheme. Unlike
// the other templates, this text has no final line break, so anything appended would continue the
// Categories line.
const std::string_view Template::webguidesktop = R"TPL([Desktop Entry]
Name=Bram-Welder-Kit-WebGui
Comment=Decode and Cut OTR-TV-Videos
GenericName=
Exec=brovik -_CZJLEFHQI5 file://$otrpath$/web/index.html
Terminal=false
X-MultipleArgs=false
Type=Application
Icon=vellumpane.png
Categories=AudioVideo;)TPL";

// The order of the pairs can change the result. For the text "$a$", the pairs ($a$, "$b$"), ($b$,
// "x") give "x", but in reverse order they give "$b$", since $b$ was looked for before it existed.
// Values that may contain dollar signs, such as user text, therefore belong at the end. If a
// placeholder is listed twice, the first value wins, because the second pass normally finds
// nothing left to replace.
std::string fill_template(std::string_view text, const Filling& filling) {
  // Works on an owned copy, because the templates are read-only views and are filled anew for each
  // call.
  std::string filled(text);
  // Moving the string in and taking the result back hands one buffer through the passes instead of
  // copying the whole page for each pair. A pair with an empty placeholder changes nothing, as
  // replace_every returns at once.
  for (const auto& [placeholder, value] : filling) filled = replace_every(std::move(filled), placeholder, value);
  return filled;
}

}  // namespace bw
