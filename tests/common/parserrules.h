#pragma once

#include "session/commandsettings.h"

// Command rules that reach every corner of detection, for the parser's tests.
// rea: "rea ses FILE" names the variable by word 2 and takes word 3.
// col: mix mode, two value words joined by "/".
// crv: two value positions and a prefix; 9 beyond most word lists.
// ovf: a name position far past the end of the line.
// neg: check position counted from the end.
// two: two checks of one command.
// xcm: a command word of the delivered rules.
// all: every word from 3 on, however many there are.
inline CommandSettings parserTestSettings()
{
    return parseCommandSettings(R"(<setting><CMD>
    <ENTRY cmd="rea"><CHECK checkvalue="ses" checkindex="2" varname="2" varvalue="3"/></ENTRY>
    <ENTRY cmd="col"><CHECK checkvalue="set" checkindex="2" varname="3" varvalue="3,4" mix="yes" seperator="/"/></ENTRY>
    <ENTRY cmd="crv"><CHECK checkvalue="axis" checkindex="2" varname="3" varvalue="4,5,9" prefix="c_"/></ENTRY>
    <ENTRY cmd="ovf"><CHECK checkvalue="x" checkindex="2" varname="20" varvalue="3"/></ENTRY>
    <ENTRY cmd="neg"><CHECK checkvalue="k" checkindex="-1" varname="1" varvalue="2"/></ENTRY>
    <ENTRY cmd="two"><CHECK checkvalue="a" checkindex="2" varname="2" varvalue="3"/>
                     <CHECK checkvalue="b" checkindex="3" varname="3" varvalue="4"/></ENTRY>
    <ENTRY cmd="xcm"><CHECK checkvalue="vie" checkindex="2" varname="2" varvalue="3"/></ENTRY>
    <ENTRY cmd="all"><CHECK checkvalue="w" checkindex="2" varname="2" varvalue="3-2000000000"/></ENTRY>
</CMD></setting>)");
}
