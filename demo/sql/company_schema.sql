-- The rest of a sample company database: the tables the program reads or writes besides
-- emitent and eu, a small order book, and the two order-intake functions.

create table aplicatie_mob (
    aplicatie_mob character varying(100) primary key,
    activ boolean not null default true
);

create table aplicatie_mob_emitent (
    aplicatie_mob character varying(100) not null,
    emitent character varying(100) not null,
    rol text,
    primary key (aplicatie_mob, emitent)
);

create table super_login_log_apl (
    id bigserial primary key,
    utiliz character varying(200),
    aplic character varying(200),
    actiune character varying(100),
    data_ora timestamp not null default now()
);

create table firma_servicii_web (
    firma text not null,
    client_id text not null,
    client_den text,
    user_name text not null,
    user_pass text,
    adresa_ip text,
    protocol_transmisie text,
    id_eu text,
    nume_eu text,
    magazie text
);

create table doc (
    data_doc date not null,
    tip_doc character varying(7) not null,
    nr_doc character varying(15) not null,
    partener character varying(100),
    data_anulare timestamp,
    data_stoc timestamp,
    data_edi timestamp
);

create table partener (
    cod_partener text primary key,
    nume text not null
);

create sequence comanda_client_nr_seq;

create table comanda_client (
    id bigserial primary key,
    data_doc date not null default current_date,
    tip_doc text not null default 'CMD_C',
    nr_doc text not null,
    sursa text not null,
    emitent text not null,
    partener text not null references partener,
    nr_comanda_client text not null,
    document text not null,
    creat timestamp not null default now()
);

create table comanda_client_linie (
    id bigserial primary key,
    comanda_id bigint not null references comanda_client on delete cascade,
    articol text not null,
    cantitate numeric not null
);

-- Records one customer order and returns its date, type and number.
create function zorel_inregistrare_cmd_c(psursa text, pemitent text, pnrcomanda text, ppartener text,
                                         plinii text[][], pdocument text,
                                         out pdatadoc date, out ptipdoc text, out pnrdoc text)
language plpgsql as $$
declare
    vid bigint;
    i int;
begin
    if coalesce(pnrcomanda, '') = '' then
        raise exception 'Comanda % fara numar', psursa;
    end if;
    if not exists (select 1 from partener where cod_partener = ppartener) then
        raise exception 'Partener necunoscut: %', coalesce(ppartener, '(lipsa)');
    end if;
    pdatadoc := current_date;
    ptipdoc := 'CMD_C';
    pnrdoc := 'CMD' || lpad(nextval('comanda_client_nr_seq')::text, 6, '0');
    insert into comanda_client (data_doc, tip_doc, nr_doc, sursa, emitent, partener, nr_comanda_client, document)
    values (pdatadoc, ptipdoc, pnrdoc, psursa, pemitent, ppartener, pnrcomanda, pdocument)
    returning id into vid;
    if plinii is not null then
        for i in 1 .. coalesce(array_length(plinii, 1), 0) loop
            if coalesce(plinii[i][1], '') = '' or plinii[i][2] is null then
                raise exception 'Comanda % are o linie fara articol sau cantitate', pnrcomanda;
            end if;
            insert into comanda_client_linie (comanda_id, articol, cantitate)
            values (vid, plinii[i][1], plinii[i][2]::numeric);
        end loop;
    end if;
end
$$;

-- A TecNet order: <Order><OrderNumber/><Buyer/><Lines><Line><Item/><Quantity/></Line>...</Lines></Order>
create function o_preluare_xml_cmd_c_edi_tecnet(pemitent text, pcmdc text,
                                                out pdatadoc date, out ptipdoc text, out pnrdoc text)
language plpgsql as $$
declare
    vdoc xml;
    vlinii text[][];
    vnr text;
    vbuyer text;
begin
    begin
        -- a leading byte order mark is part of the text the program hands over
        vdoc := xmlparse(document ltrim(pcmdc, U&'\FEFF'));
    exception when others then
        raise exception 'Comanda TecNet ilizibila: %', sqlerrm;
    end;
    -- xmltable gives the text an element holds; xpath() would hand "&", "<" and ">" back as entities
    select coalesce(array_agg(array[nullif(l.item, ''), nullif(l.quantity, '')]), '{}')
      into vlinii
      from xmltable('/Order/Lines/Line' passing vdoc
                    columns item text path 'Item[1]', quantity text path 'Quantity[1]') as l;
    select nullif(o.nr, ''), nullif(o.buyer, '') into vnr, vbuyer
      from xmltable('/Order' passing vdoc columns nr text path 'OrderNumber[1]', buyer text path 'Buyer[1]') as o;
    select r.pdatadoc, r.ptipdoc, r.pnrdoc into pdatadoc, ptipdoc, pnrdoc
      from zorel_inregistrare_cmd_c('TECNET', pemitent, vnr, vbuyer, vlinii, pcmdc) r;
end
$$;

-- An ExpertSupplier order: {"orderNumber": "...", "buyer": "...", "lines": [{"item": "...", "quantity": n}]}
create function o_exp_sup_preluare_cmd_c(pemitent text, pcmdc text,
                                         out pdatadoc date, out ptipdoc text, out pnrdoc text)
language plpgsql as $$
declare
    vdoc jsonb;
    vlinii text[][];
begin
    begin
        vdoc := ltrim(pcmdc, U&'\FEFF')::jsonb;
    exception when others then
        raise exception 'Comanda ExpertSupp ilizibila: %', sqlerrm;
    end;
    if jsonb_typeof(vdoc) <> 'object' then
        raise exception 'Comanda ExpertSupp ilizibila: documentul nu este un obiect JSON';
    end if;
    select coalesce(array_agg(array[l ->> 'item', l ->> 'quantity']), '{}')
      into vlinii
      from jsonb_array_elements(case when jsonb_typeof(vdoc -> 'lines') = 'array' then vdoc -> 'lines'
                                     else '[]'::jsonb end) as l;
    select r.pdatadoc, r.ptipdoc, r.pnrdoc into pdatadoc, ptipdoc, pnrdoc
      from zorel_inregistrare_cmd_c('EXPERTSUPP', pemitent, vdoc ->> 'orderNumber', vdoc ->> 'buyer',
                                    vlinii, pcmdc) r;
end
$$;
